#pragma once

#include <cstdint>
#include <string>

namespace tandril {

// One item of the worktree switch submenu: a worktree of the target repository.
struct RepositorySwitchItem {
    std::string worktreeID; // the worktree's path
    std::string title;
    bool isRoot = false;
    bool isSelected = false;
    std::int64_t shortcutNumber = 0; // the digit of its Ctrl shortcut, 0 to 9

    bool operator==(const RepositorySwitchItem&) const = default;
};

} // namespace tandril
