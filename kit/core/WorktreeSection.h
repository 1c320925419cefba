#pragma once

#include "core/Json.h"

#include <array>

namespace tandril {

// The sidebar section that shows a worktree; the sidebar shows them in this order.
enum class WorktreeSection { primary, pinned, worktrees, agents };

TANDRIL_RAW_ENUM_DECLARE(WorktreeSection)

inline constexpr std::array<WorktreeSection, 4> allWorktreeSections{
    WorktreeSection::primary, WorktreeSection::pinned, WorktreeSection::worktrees, WorktreeSection::agents};

} // namespace tandril
