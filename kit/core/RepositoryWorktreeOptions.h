#pragma once

#include "core/Json.h"
#include "core/StaleWorktreeRules.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandril {

// What one repository adds to the worktree organization.
struct RepositoryWorktreeOptions {
    // Paths of pinned worktrees as the snapshots give them, compared exactly.
    std::set<std::string, std::less<>> pinnedPaths;
    // The repository's own rules; absent means it follows the organization's defaults.
    std::optional<StaleWorktreeRules> staleRules;

    bool isPinned(std::string_view worktreePath) const;
    void setPinned(bool pinned, std::string_view worktreePath);

    bool operator==(const RepositoryWorktreeOptions&) const = default;
};

void fromJson(const Json& json, RepositoryWorktreeOptions& value);
Json toJson(const RepositoryWorktreeOptions& value);

} // namespace tandril
