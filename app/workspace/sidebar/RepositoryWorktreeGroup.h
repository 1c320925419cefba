#pragma once

#include "core/Repository.h"
#include "core/WorktreeHealth.h"
#include "core/WorktreeSection.h"
#include "core/WorktreeSnapshot.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandril {

// One repository as the sidebar lists it: its primary worktree first, then its linked ones,
// with the section and stale reason of each by worktree path.
struct RepositoryWorktreeGroup {
    Repository repository;
    std::optional<WorktreeSnapshot> rootWorktree;
    std::vector<WorktreeSnapshot> childWorktrees;
    std::vector<WorktreeSnapshot> allWorktrees;
    std::unordered_map<std::string, WorktreeSection> sections;
    std::unordered_map<std::string, StaleWorktreeReason> staleReasons;

    RepositoryWorktreeGroup() = default;
    // The first primary worktree becomes the root (a second one is dropped), the linked ones the
    // children in order; sections and stale reasons start empty.
    RepositoryWorktreeGroup(Repository repository, const std::vector<WorktreeSnapshot>& worktrees);

    const Uuid& id() const { return repository.id; }

    // The worktrees whose section is `section`, in list order; one without a section is in none.
    std::vector<WorktreeSnapshot> worktrees(WorktreeSection section) const;
    // How many worktrees are in `section`, and how many of those are stale.
    std::size_t count(WorktreeSection section) const;
    std::size_t staleCount(WorktreeSection section) const;

    bool operator==(const RepositoryWorktreeGroup&) const = default;
};

} // namespace tandril
