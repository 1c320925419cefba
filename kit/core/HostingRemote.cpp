/*
 * Reads a git remote address into a host, repository path and branch, and infers the hosting
 * service from the host. fromRemoteURL rewrites scp-style addresses as ssh URLs so that both forms
 * go through parseURL, which checks each part and then percent-decodes the host and path. The
 * decoded result is then narrowed to known schemes, a non-empty host and a path of at least two
 * pieces. Input that fails a step gives nullopt rather than a partial remote. inferredService
 * compares the stored host exactly, which works with the lowercasing done here.
 */
#include "core/HostingRemote.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "core/Hashing.h"

namespace tandril {
namespace {

// The parts of a URL that remote reading needs, split by the generic URL syntax.
struct ParsedURL {
    std::string scheme;
    std::string host;
    // Stays unset when the URL has no port or ends its authority with a bare ":".
    std::optional<std::uint32_t> port;
    std::string path;
};

bool isUnreserved(char c)
{
    // The cast matters because the <cctype> functions are undefined for negative char values,
    // which non-ASCII bytes can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Returns 0 to 15, or -1 for a character that is not a hex digit, which isValidComponent uses to
// refuse bad escapes.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when every character is allowed (`extra` lists characters allowed beyond unreserved
// and sub-delimiters) and every "%" starts a valid escape.
bool isValidComponent(std::string_view text, std::string_view extra)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two more characters: "%4" has size 2, so 0 + 2 >= 2 refuses it,
            // while "%41" passes.
            if (i + 2 >= text.size()) return false;
            if (hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Expects text that isValidComponent has accepted, because hexValue's -1 is not checked here.
// "%41" becomes 4 * 16 + 1 = 65, the letter "A".
std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// An empty host passes, so fromRemoteURL tests for that itself. Outside brackets no extra
// characters are allowed, so a stray ":" or "@" is refused.
bool isValidHost(std::string_view host)
{
    if (!host.empty() && host.front() == '[') {
        // An IP literal: hex digits, ":" and "." inside the brackets (and a version prefix).
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != 'v' && c != 'V')
                return false;
        }
        return true;
    }
    return isValidComponent(host, "");
}

std::optional<ParsedURL> parseURL(std::string_view text)
{
    ParsedURL url;
    // Scheme: a letter, then letters, digits, "+", "-" or ".", ended by ":".
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view scheme = text.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    url.scheme = std::string(scheme);
    std::string_view rest = text.substr(colon + 1);

    // Fragment and query never reach the result, but they must still be well formed.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!isValidComponent(rest.substr(hash + 1), ":@/?")) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        if (!isValidComponent(rest.substr(question + 1), ":@/?")) return std::nullopt;
        rest = rest.substr(0, question);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

        // User information must go before the port search, or the ":" in "user:word@host" would be
        // taken for the port separator.
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            if (!isValidComponent(authority.substr(0, at), ":")) return std::nullopt;
            authority = authority.substr(at + 1);
        }
        std::string_view hostPart = authority;
        std::size_t portColon = std::string_view::npos;
        // A bracketed IP literal contains colons of its own, so only a ":" right after "]" can
        // start the port.
        if (!authority.empty() && authority.front() == '[') {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != ':') return std::nullopt;
                portColon = close + 1;
            }
        } else {
            portColon = authority.find(':');
        }
        if (portColon != std::string_view::npos) {
            hostPart = authority.substr(0, portColon);
            std::string_view portText = authority.substr(portColon + 1);
            std::uint64_t port = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
                port = port * 10 + static_cast<std::uint64_t>(c - '0');
                // Checking after every digit keeps the sum from overflowing however long the text
                // is; "65536" fails on its last digit.
                if (port > 65535) return std::nullopt;
            }
            if (!portText.empty()) url.port = static_cast<std::uint32_t>(port);
        }
        if (!isValidHost(hostPart)) return std::nullopt;
        url.host = percentDecoded(hostPart);
    }

    // Validation comes before decoding, since a decoded character such as a space would no longer
    // pass.
    if (!isValidComponent(rest, ":@/")) return std::nullopt;
    url.path = percentDecoded(rest);
    return url;
}

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<HostingRemote> HostingRemote::fromRemoteURL(std::string_view remoteURL, std::string_view branch)
{
    std::optional<ParsedURL> url;
    if (remoteURL.find("://") != std::string_view::npos) {
        url = parseURL(remoteURL);
    } else {
        // scp-style "user@host:path"; a local path is not a hosted remote.
        std::size_t colon = remoteURL.find(':');
        // Testing for the missing colon first also covers an empty string, on which front() would
        // be undefined.
        if (colon == std::string_view::npos || remoteURL.front() == '/') return std::nullopt;
        std::string rewritten = "ssh://";
        rewritten.append(remoteURL.substr(0, colon));
        rewritten.push_back('/');
        rewritten.append(remoteURL.substr(colon + 1));
        url = parseURL(rewritten);
    }
    if (!url) return std::nullopt;
    const std::string& scheme = url->scheme;
    if (scheme != "https" && scheme != "http" && scheme != "ssh" && scheme != "git") return std::nullopt;
    if (url->host.empty()) return std::nullopt;

    std::string_view path = url->path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are already gone, so "owner/repo.git/" also ends as "owner/repo".
    if (path.size() >= 4 && path.substr(path.size() - 4) == ".git") path.remove_suffix(4);

    std::size_t pieces = 0;
    std::size_t start = 0;
    // Empty pieces are not counted, so "owner/" has one piece and is refused, while
    // "group/sub/repo" has three and passes. The path is already decoded, so an escaped ".." is
    // caught too.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(start, end - start);
        if (piece == "..") return std::nullopt;
        if (!piece.empty()) ++pieces;
        start = end + 1;
    }
    if (pieces < 2) return std::nullopt;

    HostingRemote remote;
    remote.host = lowercased(url->host);
    if (url->port && scheme != "ssh") {
        remote.host += ":" + std::to_string(*url->port);
        // The https default port names no port; over http or git, 443 is just a port.
        if (scheme == "https") remote.host = hostWithoutDefaultPort(remote.host);
    }
    remote.repository = std::string(path);
    remote.branch = std::string(branch);
    return remote;
}

// Returns the first service whose default host equals this one, or nullopt for other hosts, such
// as a self-hosted server.
std::optional<HostingService> HostingRemote::inferredService() const
{
    for (HostingService service : allHostingServices) {
        if (host == defaultHost(service)) return service;
    }
    return std::nullopt;
}

} // namespace tandril

// Hashes the same text that is stored, so host case in the original address makes no difference.
std::size_t std::hash<tandril::HostingRemote>::operator()(const tandril::HostingRemote& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.host);
    tandril::hashCombine(seed, value.repository);
    tandril::hashCombine(seed, value.branch);
    return seed;
}
