#pragma once

#include "app/workspace/inspector/InspectorCard.h"
#include "core/WorktreeSnapshot.h"

namespace tandril {

class InspectorRow;
class StatusBadge;

// The worktree's git state as last read: the status badge, ahead and behind, changed files,
// branch, folder and the state of the remote branch.
class StatusInspectorCard : public InspectorCard {
public:
    explicit StatusInspectorCard(const WorktreeSnapshot& worktree, QWidget* parent = nullptr);

    void setWorktree(const WorktreeSnapshot& worktree);
    InspectorRow* row(int index) const { return rows_[index]; }

    static QString divergenceText(const GitStatus& status);
    static QString remoteBranchText(const std::optional<WorktreeBranchMetadata>& metadata);

private:
    StatusBadge* badge_;
    InspectorRow* rows_[5];
};

} // namespace tandril
