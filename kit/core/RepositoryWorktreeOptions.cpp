/*
 * Keeps a repository's pinned worktree paths as a sorted set and carries them, with its optional
 * stale rules, through JSON.
 */
#include "core/RepositoryWorktreeOptions.h"

#include <vector>

namespace tandril {

bool RepositoryWorktreeOptions::isPinned(std::string_view worktreePath) const
{
    // The set's transparent comparator lets a string_view be looked up without building a string.
    return pinnedPaths.find(worktreePath) != pinnedPaths.end();
}

// Repeating a call changes nothing: a second pin finds the path present, and unpinning an unknown
// path does nothing.
void RepositoryWorktreeOptions::setPinned(bool pinned, std::string_view worktreePath)
{
    if (pinned) {
        pinnedPaths.emplace(worktreePath);
    } else if (auto it = pinnedPaths.find(worktreePath); it != pinnedPaths.end()) {
        pinnedPaths.erase(it);
    }
}

void fromJson(const Json& json, RepositoryWorktreeOptions& value)
{
    auto paths = requiredKey<std::vector<std::string>>(json, "pinnedPaths");
    // Duplicates in the array collapse here, and its order is replaced by the set's sorted order.
    value.pinnedPaths = {paths.begin(), paths.end()};
    value.staleRules = optionalKey<StaleWorktreeRules>(json, "staleRules");
}

Json toJson(const RepositoryWorktreeOptions& value)
{
    Json json = Json::object();
    Json paths = Json::array();
    for (const auto& path : value.pinnedPaths) paths.push_back(path);
    json["pinnedPaths"] = std::move(paths);
    putOptional(json, "staleRules", value.staleRules);
    return json;
}

} // namespace tandril
