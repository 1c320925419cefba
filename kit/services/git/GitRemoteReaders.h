#pragma once

// Pure readers of the outputs behind branch metadata and the hosting remote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// "log -1 --format=%ct": seconds since 1970 as a floating-point number, trimmed.
std::optional<double> parseCommitTimestamp(std::string_view output);

// "for-each-ref --format=%(upstream)%09%(upstream:track)": whether there is an upstream and
// whether git reports it gone.
enum class UpstreamState { tracking, deleted, none };
UpstreamState parseUpstreamState(std::string_view output);

// "rev-list --count": a whole decimal integer, trimmed.
std::optional<std::int64_t> parseCommitCount(std::string_view output);

// "origin" when listed, else the first remote git lists; nothing without remotes.
std::optional<std::string> chooseRemoteName(std::string_view remoteOutput);

// The branch name on the remote from the four-field push/upstream output: the push reference
// wins, then the upstream reference, each only when it points at `remote` under "refs/heads/";
// else the local name.
std::string remoteBranchName(std::string_view forEachRefOutput, std::string_view remote, std::string_view localName);

} // namespace tandril
