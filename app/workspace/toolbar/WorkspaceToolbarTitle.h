#pragma once

#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"

#include <QString>

#include <optional>

namespace tandril {

// The two lines of the toolbar's centred title for the selected repository and worktree.
struct WorkspaceToolbarTitle {
    std::optional<Repository> repository;
    std::optional<WorktreeSnapshot> worktree;

    // The branch (or the detached commit), else the repository's name, else the product name.
    QString title() const;
    // A prompt, the repository page's name, or "repository · status".
    QString subtitle() const;
    // The symbol before the two lines: a folder for a worktree, the worktrees symbol otherwise.
    QString symbol() const;
    // The title item's label and tooltip: the repository's name, else the product name.
    QString itemLabel() const;
};

} // namespace tandril
