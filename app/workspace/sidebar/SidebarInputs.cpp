#include "app/workspace/sidebar/SidebarInputs.h"

namespace tandril {

RepositoryWorktreeGroup organizedGroup(RepositoryWorktreeGroup group, const SidebarInputs& inputs, const Date& now)
{
    const auto rules = inputs.organization.rules(group.repository.id);
    for (const auto& worktree : group.allWorktrees) {
        auto section = inputs.organization.section(worktree, group.repository.id, inputs.agentWorktreeSearchPaths);
        // Agent-made worktrees join the ordinary ones unless the user groups them.
        if (section == WorktreeSection::agents && !inputs.groupAgentWorktreesInSidebar) section = WorktreeSection::worktrees;
        group.sections[worktree.path] = section;

        WorktreeHealth health;
        health.worktree = worktree;
        if (inputs.health.requests) health.requests = inputs.health.requests(worktree);
        health.rules = rules;
        health.now = now;
        if (inputs.health.mergedAncestorHeads) health.mergedAncestorHeads = inputs.health.mergedAncestorHeads(worktree);
        if (auto reason = health.staleReason()) group.staleReasons[worktree.path] = *reason;
    }
    return group;
}

std::vector<RepositoryWorktreeGroup> displayedSidebarGroups(const SidebarInputs& inputs, const std::string& filter,
                                                            const Date& now)
{
    auto groups = WorkspaceSidebarModel::repositoryGroups(inputs.repositories, inputs.worktreesByRepositoryID,
                                                          inputs.hiddenWorktreePaths, filter);
    for (auto& group : groups) group = organizedGroup(std::move(group), inputs, now);
    return groups;
}

} // namespace tandril
