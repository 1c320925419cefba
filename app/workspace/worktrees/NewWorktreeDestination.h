#pragma once

// What the new-worktree sheet is opened with; a fresh identifier for every presentation.

#include "core/Repository.h"
#include "core/Uuid.h"
#include "core/WorktreeCreationPreparation.h"

namespace tandril {

enum class NewWorktreeInitialFocus { name, startingPoint };

struct NewWorktreeDestination {
    Uuid id;
    Repository repository;
    WorktreeCreationPreparation preparation;
    NewWorktreeInitialFocus initialFocus = NewWorktreeInitialFocus::name;

    bool operator==(const NewWorktreeDestination&) const = default;
};

} // namespace tandril
