/*
 * Builds the request that waits for a worktree deletion to be confirmed. The dirty flag is fixed
 * when the request is made, and the alert message follows that flag instead of asking git again.
 */
#include "app/workspace/worktrees/WorktreeDeletionRequest.h"

#include "app/ui/AppText.h"

namespace tandril {

std::optional<WorktreeDeletionRequest> WorktreeDeletionRequest::make(const WorktreeSnapshot& worktree,
                                                                     const Repository& repository)
{
    if (worktree.role == WorktreeRole::primary) return std::nullopt;
    // A single changed file is enough to set the flag; a count of 0 leaves it false.
    return WorktreeDeletionRequest{repository, worktree, worktree.status.changedCount > 0};
}

QString WorktreeDeletionRequest::alertTitle() const
{
    return appText("deleteNamedItemConfirmation", {worktree.name()});
}

QString WorktreeDeletionRequest::alertMessage() const
{
    return isDirty ? appText("worktreeForceDeleteDescription")
                   : appText("worktreeDeleteDescription");
}

QString WorktreeDeletionRequest::deleteActionTitle() { return appText("worktreeDeleteAction"); }

} // namespace tandril
