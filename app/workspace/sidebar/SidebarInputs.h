#pragma once

// Everything the sidebar shows arrives as these plain values, which the window hands over
// whenever one of them changes; the sidebar writes back only through SidebarCallbacks.

#include "app/workspace/sidebar/RepositoryWorktreeGroup.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/worktrees/WorktreeSetupRowState.h"
#include "core/AgentWorktreeSearchPaths.h"
#include "core/WorkspaceSelection.h"
#include "core/WorktreeOrganization.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tandril {

// What the health model knows of a worktree: its loaded pull requests and the merged heads that
// contain its head. Either may be empty (nothing loaded yet).
struct SidebarHealthFacts {
    std::function<std::vector<HostedPullRequest>(const WorktreeSnapshot&)> requests;
    std::function<std::set<std::string>(const WorktreeSnapshot&)> mergedAncestorHeads;
    // Counts the changes of these facts: while it stays, the sidebar keeps the stale marks it
    // worked out from them. 0: not counted, every rendering asks again.
    std::uint64_t version = 0;
    // Counts them per worktree path, when the source can tell which worktree's facts changed:
    // then only the groups of those worktrees are worked out again.
    std::function<std::uint64_t(const std::string& worktreePath)> versionOf;
};

struct SidebarInputs {
    bool groupAgentWorktreesInSidebar = false;
    std::vector<AgentWorktreeSearchPath> agentWorktreeSearchPaths;
    std::vector<Repository> repositories;
    WorktreesByRepositoryID worktreesByRepositoryID;
    WorkspaceSelection selection;
    WorktreeOrganization organization;
    SidebarHealthFacts health;
    std::set<std::string> hiddenWorktreePaths;
    std::set<Uuid> collapsedRepositoryIDs;
    std::unordered_map<Uuid, std::string> errorsByRepositoryID;
    std::unordered_set<Uuid> refreshingRepositoryIDs;
    std::unordered_set<Uuid> preparingWorktreeRepositoryIDs;
    std::set<std::string> runningWorktreeIDs;
    std::map<std::string, WorktreeSetupRowState> worktreeSetupActivityByPath;
};

// Every user action of the sidebar, each handled by the window. The asynchronous ones are
// started after the event that asked for them has returned, so a menu closes first.
struct SidebarCallbacks {
    std::function<void(const WorkspaceSelection&)> onSelect;
    std::function<void(const std::set<Uuid>&)> onCollapsedRepositoryIDsChange;
    std::function<void(double)> onScrollOffsetChange;
    std::function<void(const WorktreeSnapshot&, const Repository&)> onTogglePin;
    std::function<void()> onOpenSelection;
    std::function<void()> onRemoveSelection;
    std::function<void()> onAddRepository;
    std::function<void(const Repository&)> onNewWorktree;
    std::function<void(const Repository&)> onRefreshRepository;
    std::function<void(const Repository&)> onReselectRepository;
    std::function<void(const WorktreeSnapshot&)> onHideWorktree;
    std::function<void(const WorktreeSnapshot&, const Repository&)> onRequestWorktreeDeletion;
    std::function<void(const Repository&)> onRevealRepository;
    std::function<void(const Repository&)> onCopyRepositoryPath;
    std::function<void(const Repository&)> onRequestRepositoryRemoval;
    std::function<void(const std::set<std::int64_t>&, std::int64_t)> onMoveRepositories;
    // Shows a worktree's folder in the file manager; the sidebar does this itself by default.
    std::function<void(const WorktreeSnapshot&)> revealWorktree;
};

// The groups the outline shows: the model's groups under `filter`, each worktree given its
// section (agents only when they are grouped) and its stale reason at `now`.
std::vector<RepositoryWorktreeGroup> displayedSidebarGroups(const SidebarInputs& inputs, const std::string& filter,
                                                            const Date& now);

// Fills the sections and stale reasons of one group.
RepositoryWorktreeGroup organizedGroup(RepositoryWorktreeGroup group, const SidebarInputs& inputs, const Date& now);

} // namespace tandril
