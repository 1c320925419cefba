#pragma once

// How the window resolves its stored selection (identifiers only) against the current
// workspace. Recomputed from the current values whenever it is needed; nothing is cached.

#include "core/WorkspaceSelection.h"
#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandril {

struct WorktreeContext {
    Repository repository;
    WorktreeSnapshot worktree;
    bool operator==(const WorktreeContext&) const = default;
};

struct WorkspaceSelectionContext {
    // Every stored repository's visible worktrees (the sidebar's rule), repositories in stored order.
    std::vector<WorktreeContext> worktreeContexts;
    // The first context whose path equals the selected worktree identifier exactly.
    std::optional<WorktreeContext> selectedWorktreeContext;
    // The selected context's repository, else the stored repository the selection names.
    std::optional<Repository> selectedRepository;

    // A repository is selected and no worktree resolves: the repository page is shown.
    bool showsRepositoryPage() const { return selectedRepository && !selectedWorktreeContext; }

    static WorkspaceSelectionContext make(const std::vector<Repository>& repositories,
                                          const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktrees,
                                          const std::set<std::string>& hiddenWorktreePaths,
                                          const WorkspaceSelection& selection);
    // The same selection without the list of every context (left empty), which a window with
    // hundreds of worktrees would copy on every render only to find one of them.
    static WorkspaceSelectionContext resolve(const std::vector<Repository>& repositories,
                                             const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktrees,
                                             const std::set<std::string>& hiddenWorktreePaths,
                                             const WorkspaceSelection& selection);
};

std::vector<WorktreeContext> worktreeContexts(const std::vector<Repository>& repositories,
                                              const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktrees,
                                              const std::set<std::string>& hiddenWorktreePaths);

} // namespace tandril
