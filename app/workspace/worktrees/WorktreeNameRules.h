#pragma once

// What the new-worktree form accepts before anything reaches git: a subset of git's reference
// name rules for new branches (git still checks the name when it creates the worktree), the
// worktree folder name rule, and the names derived from a chosen branch. Pure; nothing here
// touches the file system.

#include "core/WorktreeReference.h"

#include <string>
#include <string_view>

namespace tandril::WorktreeNameRules {

// For a trimmed name; the empty text passes (the form reports an empty name on its own).
bool isValidBranchName(std::string_view name);
// For a trimmed folder name; "/" may separate non-empty components (nested folders).
bool isValidFolderName(std::string_view name);
// The local branch that tracks a remote branch: what follows the remote's name
// ("origin/feature/x" gives "feature/x"); a name without such a split stays as it is.
std::string localBranchName(std::string_view remoteName);
// The last component of the branch a reference would check out.
std::string suggestedFolderName(const WorktreeReference& reference);

} // namespace tandril::WorktreeNameRules
