#pragma once

// The sidebar's one piece of model state, the filter text, and the rules that turn the
// workspace's repositories and snapshots into the groups the sidebar and the menu bar list.

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QObject>

#include "app/workspace/sidebar/RepositoryWorktreeGroup.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandril {

using WorktreesByRepositoryID = std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>;

class WorkspaceSidebarModel : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceSidebarModel(QObject* parent = nullptr);

    const std::string& filter() const { return filter_; }
    // Announces only a different text.
    void setFilter(std::string filter);

    // One group per repository that the filter keeps, in the repositories' order, with empty
    // sections and stale reasons.
    std::vector<RepositoryWorktreeGroup> repositoryGroups(const std::vector<Repository>& repositories,
                                                          const WorktreesByRepositoryID& worktreesByRepositoryID,
                                                          const std::set<std::string>& hiddenWorktreePaths) const;
    static std::vector<RepositoryWorktreeGroup> repositoryGroups(const std::vector<Repository>& repositories,
                                                                 const WorktreesByRepositoryID& worktreesByRepositoryID,
                                                                 const std::set<std::string>& hiddenWorktreePaths,
                                                                 const std::string& filter);

    // The repository's snapshots without the hidden ones, in order: the one rule by which hidden
    // worktrees are left out everywhere in the window.
    static std::vector<WorktreeSnapshot> visibleWorktrees(const Repository& repository,
                                                          const WorktreesByRepositoryID& worktreesByRepositoryID,
                                                          const std::set<std::string>& hiddenWorktreePaths);

signals:
    void filterChanged();

private:
    std::string filter_;
};

} // namespace tandril
