/*
 * Builds the groups the sidebar outline shows from its plain inputs. displayedSidebarGroups first
 * drops worktrees listed a second time, has WorkspaceSidebarModel make the groups under the
 * filter, then passes each one through organizedGroup for its sections and stale reasons. Nothing
 * is remembered between calls: the result depends on the inputs, the filter and the given time.
 */
#include "app/workspace/sidebar/SidebarInputs.h"

#include <optional>
#include <unordered_set>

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
        // Either health callback may be empty; the fact then keeps its default and staleReason
        // judges by the rest.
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
    // Rows are keyed by path: a folder that two repositories list (one nested in the other's
    // worktree, or one folder added under two names) is shown once, under the first of them.
    std::optional<WorktreesByRepositoryID> unique;
    // Walks the repositories in order and returns whether a path came up twice. With keep false it
    // only looks, so inputs without repeats are never copied; with keep true it also fills unique,
    // which must hold a value by then. If A lists /a and /x, and B lists /x and /b, the second
    // insert of /x fails and B keeps just /b.
    const auto shownOnce = [&](bool keep) {
        std::unordered_set<std::string> seen;
        bool repeated = false;
        for (const auto& repository : inputs.repositories) {
            auto found = inputs.worktreesByRepositoryID.find(repository.id);
            if (found == inputs.worktreesByRepositoryID.end()) continue;
            std::vector<WorktreeSnapshot> kept;
            for (const auto& worktree : found->second) {
                if (seen.insert(worktree.path).second) {
                    if (keep) kept.push_back(worktree);
                } else {
                    repeated = true;
                }
            }
            if (keep) (*unique)[repository.id] = std::move(kept);
        }
        return repeated;
    };
    if (shownOnce(false)) {
        unique.emplace(inputs.worktreesByRepositoryID);
        shownOnce(true);
    }
    auto groups = WorkspaceSidebarModel::repositoryGroups(inputs.repositories,
                                                          unique ? *unique : inputs.worktreesByRepositoryID,
                                                          inputs.hiddenWorktreePaths, filter);
    // Comes after the grouping, so health is asked only about worktrees that are in these groups.
    for (auto& group : groups) group = organizedGroup(std::move(group), inputs, now);
    return groups;
}

} // namespace tandril
