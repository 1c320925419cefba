#pragma once

#include "core/WorktreeSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

// One item of the worktree switch submenu: a worktree of the target repository.
struct RepositorySwitchItem {
    std::string worktreeID; // the worktree's path
    std::string title;
    bool isRoot = false;
    bool isSelected = false;
    std::int64_t shortcutNumber = 0; // the digit of its Ctrl shortcut, 0 to 9

    bool operator==(const RepositorySwitchItem&) const = default;

    // One item per worktree in display order, at most 10: the primary titled by its branch,
    // a linked one by its folder name; selected only on an exact path match.
    static std::vector<RepositorySwitchItem> items(const std::vector<WorktreeSnapshot>& worktrees,
                                                   const std::optional<std::string>& selectedWorktreeID);
};

} // namespace tandril
