/*
 * Splits a repository's worktrees into root and children once, then answers questions about a
 * section by walking the combined list and looking each path up in the maps. The constructor
 * leaves the maps empty, so these answers are empty or zero until sections is filled. The lists
 * hold copies, so a change to one has to be repeated in the other.
 */
#include "app/workspace/sidebar/RepositoryWorktreeGroup.h"

namespace tandril {

RepositoryWorktreeGroup::RepositoryWorktreeGroup(Repository repository, const std::vector<WorktreeSnapshot>& worktrees)
    : repository(std::move(repository))
{
    for (const auto& worktree : worktrees) {
        if (worktree.role == WorktreeRole::primary) {
            if (!rootWorktree) rootWorktree = worktree;
        } else {
            childWorktrees.push_back(worktree);
        }
    }
    allWorktrees.reserve(childWorktrees.size() + 1);
    if (rootWorktree) allWorktrees.push_back(*rootWorktree);
    allWorktrees.insert(allWorktrees.end(), childWorktrees.begin(), childWorktrees.end());
}

std::vector<WorktreeSnapshot> RepositoryWorktreeGroup::worktrees(WorktreeSection section) const
{
    std::vector<WorktreeSnapshot> result;
    for (const auto& worktree : allWorktrees) {
        auto found = sections.find(worktree.path);
        if (found != sections.end() && found->second == section) result.push_back(worktree);
    }
    return result;
}

// Uses the same test as worktrees, so it equals that list's size without copying snapshots.
std::size_t RepositoryWorktreeGroup::count(WorktreeSection section) const
{
    std::size_t result = 0;
    for (const auto& worktree : allWorktrees) {
        auto found = sections.find(worktree.path);
        if (found != sections.end() && found->second == section) ++result;
    }
    return result;
}

std::size_t RepositoryWorktreeGroup::staleCount(WorktreeSection section) const
{
    std::size_t result = 0;
    for (const auto& worktree : allWorktrees) {
        auto found = sections.find(worktree.path);
        // A reason recorded for a path outside this section, or for one not listed, adds nothing.
        if (found != sections.end() && found->second == section && staleReasons.contains(worktree.path)) ++result;
    }
    return result;
}

} // namespace tandril
