/*
 * Derives the toolbar's two text lines, symbol name and item label from the two optional
 * selections, recomputing them on each call.
 */
#include "app/workspace/toolbar/WorkspaceToolbarTitle.h"

#include "app/ui/AppText.h"

namespace tandril {

QString WorkspaceToolbarTitle::title() const
{
    if (worktree) {
        // With a known head, a detached worktree shows the first seven characters of its commit,
        // so 0123456789 gives 0123456. Without one, the text falls through to the plain branch
        // string.
        if (worktree->branch == "detached" && worktree->head) {
            return appText("branchDetachedTitle", {worktree->head->substr(0, 7)});
        }
        return QString::fromStdString(worktree->branch);
    }
    if (repository) return QString::fromStdString(repository->name);
    return appText("appName");
}

QString WorkspaceToolbarTitle::subtitle() const
{
    if (!repository) return appText("worktreeSelectionPrompt");
    if (!worktree) return appText("repositoryInfoTitle");
    const GitStatus& status = worktree->status;
    // isKnown has to be part of the test, or an unknown status with zero counts would be shown as
    // clean.
    bool clean = status.isKnown && status.changedCount == 0 && status.aheadCount == 0 && status.behindCount == 0;
    std::string statusText = clean ? appText("cleanStatusSummary").toStdString() : status.summary();
    return appText("metadataPair", {repository->name, statusText});
}

QString WorkspaceToolbarTitle::symbol() const
{
    return worktree ? QStringLiteral("folder") : QStringLiteral("point.3.connected.trianglepath.dotted");
}

QString WorkspaceToolbarTitle::itemLabel() const
{
    return repository ? QString::fromStdString(repository->name) : appText("appName");
}

} // namespace tandril
