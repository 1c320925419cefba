#pragma once

namespace tandril {

// The state of the setup commands run in a newly created worktree, published per worktree
// path; a worktree without a value shows no setup state.
enum class WorktreeSetupRowState { running, failed, cancelled };

} // namespace tandril
