/*
 * Holds the filter text and derives the listed groups from it without caching them. Each call
 * first drops hidden worktrees through visibleWorktrees, then matches the repository's name, and
 * only if that fails the branches and paths of what is left. The const overload supplies the
 * stored filter; the static one works on the text it is given, so it needs no model object.
 */
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"

#include "core/StandardOrder.h"

#include <algorithm>

namespace tandril {

WorkspaceSidebarModel::WorkspaceSidebarModel(QObject* parent) : QObject(parent) {}

void WorkspaceSidebarModel::setFilter(std::string filter)
{
    if (filter == filter_) return;
    // Stored before the signal, because directly connected slots read filter() while it is being
    // emitted.
    filter_ = std::move(filter);
    emit filterChanged();
}

std::vector<WorktreeSnapshot> WorkspaceSidebarModel::visibleWorktrees(const Repository& repository,
                                                                      const WorktreesByRepositoryID& worktreesByRepositoryID,
                                                                      const std::set<std::string>& hiddenWorktreePaths)
{
    std::vector<WorktreeSnapshot> visible;
    auto found = worktreesByRepositoryID.find(repository.id);
    // A repository without an entry in the map is treated like one with no worktrees.
    if (found == worktreesByRepositoryID.end()) return visible;
    visible.reserve(found->second.size());
    for (const auto& worktree : found->second) {
        // Paths are compared as exact strings: a hidden "/a/b/" does not hide "/a/b".
        if (!hiddenWorktreePaths.contains(worktree.path)) visible.push_back(worktree);
    }
    return visible;
}

std::vector<RepositoryWorktreeGroup> WorkspaceSidebarModel::repositoryGroups(
    const std::vector<Repository>& repositories, const WorktreesByRepositoryID& worktreesByRepositoryID,
    const std::set<std::string>& hiddenWorktreePaths) const
{
    return repositoryGroups(repositories, worktreesByRepositoryID, hiddenWorktreePaths, filter_);
}

std::vector<RepositoryWorktreeGroup> WorkspaceSidebarModel::repositoryGroups(
    const std::vector<Repository>& repositories, const WorktreesByRepositoryID& worktreesByRepositoryID,
    const std::set<std::string>& hiddenWorktreePaths, const std::string& filter)
{
    std::vector<RepositoryWorktreeGroup> groups;
    groups.reserve(repositories.size());
    // The filter is used as typed: a single space is a filter that wants a space.
    const LocalizedStandardMatcher matcher(filter);
    const bool unfiltered = filter.empty();
    for (const auto& repository : repositories) {
        auto visible = visibleWorktrees(repository, worktreesByRepositoryID, hiddenWorktreePaths);
        // A match on the name lists every visible worktree, and the group stays even when there
        // are none.
        if (unfiltered || matcher.matches(repository.name)) {
            groups.emplace_back(repository, visible);
            continue;
        }
        std::vector<WorktreeSnapshot> listed;
        for (const auto& worktree : visible) {
            // The path contains the folder name, so a whole-path match covers both.
            if (matcher.matches(worktree.branch) || matcher.matches(worktree.path)) listed.push_back(worktree);
        }
        // Checked before the primary is added, so a primary that does not match cannot keep a
        // repository listed by itself.
        if (listed.empty()) continue;
        // A filtered repository keeps its primary worktree above the matches.
        auto primary = std::find_if(visible.begin(), visible.end(),
                                    [](const WorktreeSnapshot& worktree) { return worktree.isPrimary(); });
        // Searched among the visible worktrees, so a hidden primary is not brought back. The path
        // check keeps one that matched from appearing twice. With main as primary, login and fix,
        // a filter that matches only fix gives main, fix.
        if (primary != visible.end() &&
            std::none_of(listed.begin(), listed.end(),
                         [&](const WorktreeSnapshot& worktree) { return worktree.path == primary->path; })) {
            listed.insert(listed.begin(), *primary);
        }
        groups.emplace_back(repository, listed);
    }
    return groups;
}

} // namespace tandril
