#pragma once

// A worktree waiting for the user to confirm its deletion. Identified by the worktree's path:
// two requests for one worktree are the same item for the confirmation alert.

#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"

#include <QString>

#include <optional>
#include <string>

namespace tandril {

struct WorktreeDeletionRequest {
    Repository repository;
    WorktreeSnapshot worktree;
    bool isDirty = false; // the worktree had changes when asked: removing it needs force

    const std::string& id() const { return worktree.path; }

    // None for the primary worktree, which is never deleted this way.
    static std::optional<WorktreeDeletionRequest> make(const WorktreeSnapshot& worktree, const Repository& repository);

    // The confirmation alert's texts: the worktree named by its folder, and the warning that
    // fits its state.
    QString alertTitle() const;
    QString alertMessage() const;
    static QString deleteActionTitle();
};

} // namespace tandril
