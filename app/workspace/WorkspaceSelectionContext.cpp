/*
 * Turns the stored identifiers of a selection into copies of the repository and worktree they name
 * at this moment. Both entry points look for the worktree first and then let selectRepository fill
 * in the repository, so a worktree that resolves decides the repository even when the stored
 * repository identifier names another one. An identifier that matches nothing leaves its field
 * empty and is not treated as an error.
 */
#include "app/workspace/WorkspaceSelectionContext.h"

#include "app/workspace/sidebar/WorkspaceSidebarModel.h"

#include <algorithm>

namespace tandril {

std::vector<WorktreeContext> worktreeContexts(const std::vector<Repository>& repositories,
                                              const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktrees,
                                              const std::set<std::string>& hiddenWorktreePaths)
{
    std::vector<WorktreeContext> contexts;
    for (const auto& repository : repositories) {
        // Each context carries its own copy of the repository: one with three visible worktrees is
        // copied three times, and one with none adds nothing to the list.
        for (auto& worktree : WorkspaceSidebarModel::visibleWorktrees(repository, worktrees, hiddenWorktreePaths)) {
            contexts.push_back({repository, std::move(worktree)});
        }
    }
    return contexts;
}

namespace {

// The selected worktree's repository, or else the selected repository when it still exists.
void selectRepository(WorkspaceSelectionContext& context, const std::vector<Repository>& repositories,
                      const WorkspaceSelection& selection)
{
    // The worktree's repository wins over the identifier. The identifier counts only when no
    // worktree resolved, and one that is no longer stored leaves selectedRepository empty.
    if (context.selectedWorktreeContext) {
        context.selectedRepository = context.selectedWorktreeContext->repository;
    } else if (selection.repositoryID) {
        auto match = std::find_if(repositories.begin(), repositories.end(),
                                  [&](const Repository& repository) { return repository.id == *selection.repositoryID; });
        if (match != repositories.end()) context.selectedRepository = *match;
    }
}

} // namespace

WorkspaceSelectionContext WorkspaceSelectionContext::resolve(
    const std::vector<Repository>& repositories,
    const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktrees,
    const std::set<std::string>& hiddenWorktreePaths, const WorkspaceSelection& selection)
{
    WorkspaceSelectionContext context;
    if (selection.worktreeID) {
        // The first visible worktree with the path, in the order make() lists them.
        for (const auto& repository : repositories) {
            const auto found = worktrees.find(repository.id);
            if (found == worktrees.end()) continue;
            const auto match = std::find_if(found->second.begin(), found->second.end(), [&](const WorktreeSnapshot& worktree) {
                // A hidden worktree does not match, so a selection that names one ends without a
                // worktree and falls back to the selected repository.
                return worktree.path == *selection.worktreeID && !hiddenWorktreePaths.contains(worktree.path);
            });
            // The search goes on to the next repository, because the path is looked up in all of
            // them and not just in the one the selection names.
            if (match == found->second.end()) continue;
            context.selectedWorktreeContext = WorktreeContext{repository, *match};
            break;
        }
    }
    // Has to come after the search above, whose result it reads.
    selectRepository(context, repositories, selection);
    return context;
}

WorkspaceSelectionContext WorkspaceSelectionContext::make(
    const std::vector<Repository>& repositories,
    const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktrees,
    const std::set<std::string>& hiddenWorktreePaths, const WorkspaceSelection& selection)
{
    WorkspaceSelectionContext context;
    context.worktreeContexts = tandril::worktreeContexts(repositories, worktrees, hiddenWorktreePaths);
    if (selection.worktreeID) {
        auto match = std::find_if(context.worktreeContexts.begin(), context.worktreeContexts.end(),
                                  [&](const WorktreeContext& entry) { return entry.worktree.path == *selection.worktreeID; });
        if (match != context.worktreeContexts.end()) context.selectedWorktreeContext = *match;
    }
    selectRepository(context, repositories, selection);
    return context;
}

} // namespace tandril
