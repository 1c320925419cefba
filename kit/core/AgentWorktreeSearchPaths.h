#pragma once

// Further folders in which agent-made worktrees live, besides the agents' default folders.

#include "core/Json.h"

#include <functional>
#include <string>
#include <string_view>

namespace tandril {

// The user-defaults key of the list (a JSON array of entries, empty by default).
inline constexpr std::string_view agentWorktreeSearchPathsKey = "TandrilAgentWorktreeSearchPaths";

struct AgentWorktreeSearchPath {
    // An absolute path standardized ("." dropped, ".." applied, repeated and trailing "/"
    // removed); any other text (e.g. "~/agents") as given.
    std::string path;

    AgentWorktreeSearchPath() = default;
    explicit AgentWorktreeSearchPath(std::string_view path);

    const std::string& id() const { return path; }
    // True when the standardized worktree path's components begin with this entry's; always
    // false for an entry that is not absolute. Case-sensitive, whole components only.
    bool contains(std::string_view worktreePath) const;

    bool operator==(const AgentWorktreeSearchPath&) const = default;
};

// Decoding normalizes the path as making an entry does.
void fromJson(const Json& json, AgentWorktreeSearchPath& value);
Json toJson(const AgentWorktreeSearchPath& value);

} // namespace tandril

template <>
struct std::hash<tandril::AgentWorktreeSearchPath> {
    std::size_t operator()(const tandril::AgentWorktreeSearchPath& value) const noexcept;
};
