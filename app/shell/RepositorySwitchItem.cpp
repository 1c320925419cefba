/*
 * Turns worktree snapshots into at most ten switch items, in the order given, titled by branch for
 * the primary worktree and by name for the others.
 */
#include "app/shell/RepositorySwitchItem.h"

namespace tandril {

std::vector<RepositorySwitchItem> RepositorySwitchItem::items(const std::vector<WorktreeSnapshot>& worktrees,
                                                              const std::optional<std::string>& selectedWorktreeID)
{
    std::vector<RepositorySwitchItem> items;
    for (const WorktreeSnapshot& worktree : worktrees) {
        if (items.size() == 10) break;
        RepositorySwitchItem item;
        item.worktreeID = worktree.path;
        item.isRoot = worktree.isPrimary();
        item.title = item.isRoot ? worktree.branch : worktree.name();
        item.isSelected = selectedWorktreeID && *selectedWorktreeID == worktree.path;
        // Read before the item is added, so numbers run from 0 to 9: the third item gets 2.
        item.shortcutNumber = static_cast<std::int64_t>(items.size());
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace tandril
