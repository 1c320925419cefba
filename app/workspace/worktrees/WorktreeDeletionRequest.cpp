#include "app/workspace/worktrees/WorktreeDeletionRequest.h"

#include "app/ui/AppText.h"

namespace tandril {

std::optional<WorktreeDeletionRequest> WorktreeDeletionRequest::make(const WorktreeSnapshot& worktree,
                                                                     const Repository& repository)
{
    if (worktree.role == WorktreeRole::primary) return std::nullopt;
    return WorktreeDeletionRequest{repository, worktree, worktree.status.changedCount > 0};
}

QString WorktreeDeletionRequest::alertTitle() const
{
    return appText("deleteNamedItemConfirmation", "Delete \u201c%@\u201d?", {worktree.name()});
}

QString WorktreeDeletionRequest::alertMessage() const
{
    return isDirty ? appText("worktreeForceDeleteDescription",
                             "This worktree has uncommitted changes. Deleting it removes the folder and discards "
                             "those changes for good.")
                   : appText("worktreeDeleteDescription",
                             "The worktree's folder is removed. Its branch and commits stay in the repository.");
}

QString WorktreeDeletionRequest::deleteActionTitle() { return appText("worktreeDeleteAction", "Delete Worktree"); }

} // namespace tandril
