/*
 * Turns the leading worktree snapshots into switch entries in the order given, and stops at the
 * maximum.
 */
#include "app/workspace/sidebar/RepositorySwitchItem.h"

namespace tandril {

std::vector<RepositorySwitchItem> RepositorySwitchItem::items(const std::vector<WorktreeSnapshot>& worktrees,
                                                              const std::optional<std::string>& selectedWorktreeID)
{
    std::vector<RepositorySwitchItem> result;
    for (const auto& worktree : worktrees) {
        if (result.size() == maximumCount) break;
        RepositorySwitchItem item;
        item.worktreeID = worktree.path;
        item.isRoot = worktree.isPrimary();
        item.title = item.isRoot ? worktree.branch : worktree.name();
        // Without a selected ID no entry is marked.
        item.isSelected = selectedWorktreeID && *selectedWorktreeID == worktree.path;
        // Taken before the entry is added, so the first gets 0 and the tenth 9.
        item.shortcutNumber = static_cast<int>(result.size());
        result.push_back(std::move(item));
    }
    return result;
}

} // namespace tandril
