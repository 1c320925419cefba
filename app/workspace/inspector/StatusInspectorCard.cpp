/*
 * Builds five caption and value rows once and afterwards only rewrites their values, so a new
 * snapshot never recreates a widget. The constructor leaves the values empty and ends with
 * setWorktree, which also serves later updates. The two are tied by position: the order of the
 * captions must match the row indices that setWorktree writes.
 */
#include "app/workspace/inspector/StatusInspectorCard.h"

#include "app/ui/AppText.h"
#include "app/ui/StatusBadge.h"
#include "app/workspace/inspector/InspectorRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandril {

StatusInspectorCard::StatusInspectorCard(const WorktreeSnapshot& worktree, QWidget* parent)
    : InspectorCard(parent), badge_(new StatusBadge(worktree.status, this))
{
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(appText("statusLabel"), this);
    QFont font = title->font();
    font.setPointSizeF(9);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(badge_);
    contentLayout()->addLayout(header);
    const QString labels[] = {appText("statusDivergenceLabel"), appText("statusChangedLabel"),
                              appText("branchLabel"), appText("pathLabel"),
                              appText("worktreeRemoteBranchLabel")};
    // Parallel to the captions above: only branch and path, at indices 2 and 3, are monospaced.
    // Adding a row means extending both arrays, the loop bound, the member array and setWorktree.
    const bool monospaced[] = {false, false, true, true, false};
    for (int i = 0; i < 5; ++i) {
        rows_[i] = new InspectorRow(labels[i], {}, monospaced[i], 1, this);
        contentLayout()->addWidget(rows_[i]);
    }
    setWorktree(worktree);
}

// Two commits ahead and one behind gives "↑2 ↓1". Zeros are written out, so a level branch reads
// "↑0 ↓0".
QString StatusInspectorCard::divergenceText(const GitStatus& status)
{
    return QStringLiteral("\u2191%1 \u2193%2").arg(status.aheadCount).arg(status.behindCount);
}

QString StatusInspectorCard::remoteBranchText(const std::optional<WorktreeBranchMetadata>& metadata)
{
    // Missing metadata means the remote state has not been determined, which is kept apart from a
    // branch known to have no remote.
    if (!metadata) return appText("unknownValue");
    switch (metadata->remoteBranch) {
    case RemoteBranchState::tracking: return appText("worktreeRemoteTracking");
    case RemoteBranchState::deleted: return appText("worktreeRemoteDeleted");
    case RemoteBranchState::none: return appText("noneValue");
    }
    return {};
}

void StatusInspectorCard::setWorktree(const WorktreeSnapshot& worktree)
{
    badge_->setStatus(worktree.status);
    const auto changed = worktree.status.changedCount;
    rows_[0]->setValue(divergenceText(worktree.status));
    rows_[1]->setValue(appText("gitChangedFileCount", {changed}));
    rows_[2]->setValue(QString::fromStdString(worktree.branch));
    rows_[3]->setValue(QString::fromStdString(worktree.path));
    rows_[4]->setValue(remoteBranchText(worktree.branchMetadata));
}

} // namespace tandril
