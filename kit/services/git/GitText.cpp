/*
 * Trims, splits and parses git's text byte by byte as UTF-8, independent of the locale. Both
 * trimming functions go through trimmedBy and differ only in its flag, and nonEmptyLines filters
 * what splitKeepingEmpty returns. The strings returned are copies, so they may outlive the text
 * they came from.
 */
#include "services/git/GitText.h"

#include <charconv>

namespace tandril::gittext {
namespace {

// The UTF-8 length of a white-space or newline character at the start of `text`, else 0.
std::size_t leadingSpaceLength(std::string_view text, bool newlinesOnly)
{
    if (text.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(text[0]);
    // These four count in both modes; a plain space or tab is reached only when the flag is off.
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (newlinesOnly) {
        if (text.starts_with("\u0085") || text.starts_with("\u2028") || text.starts_with("\u2029")) {
            return text.starts_with("\u0085") ? 2 : 3;
        }
        return 0;
    }
    if (c == ' ' || c == '\t') return 1;
    for (std::string_view space : {"\u0085", "\u00A0", "\u1680", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"}) {
        if (text.starts_with(space)) return space.size();
    }
    if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80) {
        unsigned char third = static_cast<unsigned char>(text[2]);
        if (third >= 0x80 && third <= 0x8A) return 3; // U+2000..U+200A
    }
    return 0;
}

std::size_t trailingSpaceLength(std::string_view text, bool newlinesOnly)
{
    // Try the possible character lengths from the end.
    for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (text.size() < length) break;
        std::string_view tail = text.substr(text.size() - length);
        // The tail must be one space character from end to end. For "a b" the two-byte tail " b"
        // begins with a space of length 1, not 2, so it stays.
        if (leadingSpaceLength(tail, newlinesOnly) == length) return length;
    }
    return 0;
}

// Text made up of spaces is used up by the first loop; the second then finds it empty and stops at
// once.
std::string trimmedBy(std::string_view text, bool newlinesOnly)
{
    while (std::size_t n = leadingSpaceLength(text, newlinesOnly)) text.remove_prefix(n);
    while (std::size_t n = trailingSpaceLength(text, newlinesOnly)) text.remove_suffix(n);
    return std::string(text);
}

} // namespace

std::string trimmed(std::string_view text) { return trimmedBy(text, false); }

std::string trimmingNewlines(std::string_view text) { return trimmedBy(text, true); }

std::string pathLine(std::string_view text)
{
    // One line feed goes at most, so a path that itself ends in a line feed keeps its own.
    if (text.ends_with('\n')) text.remove_suffix(1);
    return std::string(text);
}

// Gives at least one piece: empty text yields one empty string, and "a,,b," yields "a", "", "b"
// and "".
std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        // After a final separator this equals the text's size, which find and substr both accept,
        // giving the last empty piece.
        start = end + 1;
    }
}

std::vector<std::string> nonEmptyLines(std::string_view text)
{
    std::vector<std::string> lines;
    for (auto& line : splitKeepingEmpty(text, '\n')) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

// On failure `value` keeps what it held before, so callers must check the result first.
bool parseInteger(std::string_view text, long long& value)
{
    if (text.empty()) return false;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a second sign, as in "+-5", and a sign with nothing after it.
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    unsigned long long magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The end check refuses trailing text such as "12x"; the error check covers numbers too large
    // for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    constexpr unsigned long long maxPositive = 9223372036854775807ULL;
    if (negative) {
        if (magnitude > maxPositive + 1) return false;
        // The lowest value has no positive counterpart in long long, so it is built as
        // -9223372036854775807 - 1 instead of by negation.
        value = magnitude == maxPositive + 1 ? (-static_cast<long long>(maxPositive) - 1) : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > maxPositive) return false;
        value = static_cast<long long>(magnitude);
    }
    return true;
}

} // namespace tandril::gittext
