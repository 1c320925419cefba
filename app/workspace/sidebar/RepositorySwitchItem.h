#pragma once

#include "core/WorktreeSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace tandril {

// One entry of the menu bar's worktree switch list; its number is its Ctrl+digit shortcut.
struct RepositorySwitchItem {
    std::string worktreeID;
    std::string title;
    bool isRoot = false;
    bool isSelected = false;
    int shortcutNumber = 0;

    bool operator==(const RepositorySwitchItem&) const = default;

    static constexpr std::size_t maximumCount = 10;

    // The first ten worktrees; the primary titled by its branch, the others by their folder.
    static std::vector<RepositorySwitchItem> items(const std::vector<WorktreeSnapshot>& worktrees,
                                                   const std::optional<std::string>& selectedWorktreeID);
};

} // namespace tandril
