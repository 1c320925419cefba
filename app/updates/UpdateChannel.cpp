/*
 * Converts channels and offered updates to and from their stored text, and orders version strings.
 * For the ordering, compareVersions splits both strings into runs of digits and letters, compares
 * the runs pairwise, and lets the first difference decide; if there is none, the extra runs of the
 * longer string do.
 */
#include "app/updates/UpdateChannel.h"

#include "core/Json.h"

#include <cctype>
#include <vector>

namespace tandril {

const char* rawValue(UpdateChannel channel)
{
    return channel == UpdateChannel::beta ? "beta" : "stable";
}

std::optional<UpdateChannel> updateChannelFromRawValue(const QString& text)
{
    if (text == QLatin1String("stable")) return UpdateChannel::stable;
    if (text == QLatin1String("beta")) return UpdateChannel::beta;
    return std::nullopt;
}

std::string AvailableUpdate::encoded() const
{
    return Json{{"version", version}, {"displayVersion", displayVersion}}.dump();
}

std::optional<AvailableUpdate> AvailableUpdate::decoded(const std::string& text)
{
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so ends as none.
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto version = json.find("version");
    auto display = json.find("displayVersion");
    if (version == json.end() || display == json.end() || !version->is_string() || !display->is_string()) {
        return std::nullopt;
    }
    return AvailableUpdate{version->get<std::string>(), display->get<std::string>()};
}

namespace {

enum class TokenKind { number, letters, separator };
struct Token {
    TokenKind kind;
    std::string text;
};

TokenKind kindOf(char c)
{
    // The cast is needed because isdigit is undefined for negative char values, which bytes
    // outside ASCII can be.
    if (std::isdigit(static_cast<unsigned char>(c))) return TokenKind::number;
    if (c == '.' || c == '-' || c == '_' || c == '+' || c == ' ') return TokenKind::separator;
    return TokenKind::letters;
}

std::vector<Token> tokens(const std::string& version)
{
    std::vector<Token> result;
    for (char c : version) {
        TokenKind kind = kindOf(c);
        if (kind == TokenKind::separator) {
            // A separator only ends a run: "1.2" and "1-2" read the same.
            result.push_back({TokenKind::separator, {}});
            continue;
        }
        // A change of kind starts a new token even without a separator, so "b1" becomes "b" and
        // "1".
        if (!result.empty() && result.back().kind == kind) {
            result.back().text.push_back(c);
        } else {
            result.push_back({kind, std::string(1, c)});
        }
    }
    // Separators had to stay until now to keep neighbouring runs apart: "1.2" gives 1 and 2, not
    // 12. Repeated or trailing separators vanish here without effect.
    std::erase_if(result, [](const Token& token) { return token.kind == TokenKind::separator; });
    return result;
}

// Compares digits as text, so a run of any length cannot overflow. Without leading zeros the
// longer number is the larger: "007" against "10" becomes "7" against "10" and gives -1. Zeros
// strip to nothing, so "0" equals "00".
int compareNumbers(std::string a, std::string b)
{
    auto strip = [](std::string& s) {
        auto first = s.find_first_not_of('0');
        s = first == std::string::npos ? std::string() : s.substr(first);
    };
    strip(a);
    strip(b);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

int compareVersions(const std::string& a, const std::string& b)
{
    auto left = tokens(a);
    auto right = tokens(b);
    std::size_t count = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Token& l = left[i];
        const Token& r = right[i];
        if (l.kind == r.kind) {
            if (l.kind == TokenKind::number) {
                if (int order = compareNumbers(l.text, r.text); order != 0) return order;
            } else if (l.text != r.text) {
                // Letters compare by character code, so case matters and "alpha" comes before
                // "beta".
                return l.text < r.text ? -1 : 1;
            }
            continue;
        }
        // A number outranks letters at the same place: 1.0.1 > 1.0b1.
        return l.kind == TokenKind::number ? 1 : -1;
    }
    if (left.size() == right.size()) return 0;
    // The longer one is a pre-release when what follows starts with letters, else newer.
    const auto& longer = left.size() > right.size() ? left : right;
    // The sign first favours the longer side. "1.0b1" against "1.0" starts at 1, but the extra run
    // "b" flips it to -1; "1.0.1" against "1.0" stays 1. An extra zero counts too, so "1.0" is
    // newer than "1".
    int sign = left.size() > right.size() ? 1 : -1;
    return longer[count].kind == TokenKind::letters ? -sign : sign;
}

} // namespace tandril
