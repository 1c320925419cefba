/*
 * Reads short git outputs about commits, upstreams and remotes without running git. The numeric
 * readers trim the text and return nothing unless it parses, while the tab-separated ones strip
 * only newlines, because empty fields carry meaning by position.
 */
#include "services/git/GitRemoteReaders.h"

#include "services/git/GitText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tandril {

std::optional<double> parseCommitTimestamp(std::string_view output)
{
    std::string text = gittext::trimmed(output);
    if (text.empty()) return std::nullopt;
    // Only plain decimal numbers; strtod would also take "inf", "nan" and hexadecimal forms.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    }
    // strtod sets errno on a range error but doesn't clear it on success, so a stale ERANGE would
    // reject a good value.
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The end check rejects text that passes the character filter but is only partly a number,
    // such as "12-3", where strtod stops after "12"; "1e999" fails as out of range.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

UpstreamState parseUpstreamState(std::string_view output)
{
    auto pieces = gittext::splitKeepingEmpty(gittext::trimmingNewlines(output), '\t');
    // A branch without an upstream prints just the tab, so the first field is empty.
    if (pieces.empty() || pieces.front().empty()) return UpstreamState::none;
    if (pieces.back() == "[gone]") return UpstreamState::deleted;
    return UpstreamState::tracking;
}

std::optional<std::int64_t> parseCommitCount(std::string_view output)
{
    long long value = 0;
    if (!gittext::parseInteger(gittext::trimmed(output), value)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::string> chooseRemoteName(std::string_view remoteOutput)
{
    auto names = gittext::nonEmptyLines(remoteOutput);
    if (names.empty()) return std::nullopt;
    // The whole list is searched before falling back, so "origin" wins even when it isn't listed
    // first.
    for (const auto& name : names) {
        if (name == "origin") return name;
    }
    return names.front();
}

std::string remoteBranchName(std::string_view forEachRefOutput, std::string_view remote, std::string_view localName)
{
    constexpr std::string_view heads = "refs/heads/";
    auto pieces = gittext::splitKeepingEmpty(gittext::trimmingNewlines(forEachRefOutput), '\t');
    // Fields are upstream remote, upstream reference, push remote, push reference. For "origin",
    // "refs/heads/main", "fork", "refs/heads/topic", asking for "fork" gives "topic", "origin"
    // gives "main", and another remote gives the local name.
    if (pieces.size() == 4) {
        const auto& pushRemote = pieces[2];
        const auto& pushReference = pieces[3];
        if (pushRemote == remote && std::string_view(pushReference).starts_with(heads)) {
            return pushReference.substr(heads.size());
        }
        const auto& upstreamRemote = pieces[0];
        const auto& upstreamReference = pieces[1];
        if (upstreamRemote == remote && std::string_view(upstreamReference).starts_with(heads)) {
            return upstreamReference.substr(heads.size());
        }
    }
    return std::string(localName);
}

} // namespace tandril
