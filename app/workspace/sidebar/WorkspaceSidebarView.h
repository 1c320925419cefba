#pragma once

// The sidebar pane: the filter field above the outline of repositories and worktrees, with the
// empty state over the outline. It keeps no state of its own: the window hands it its inputs
// whenever they change, and every user action goes back through SidebarCallbacks. It works out
// the groups, each worktree's section and stale reason, and the overlay, on every rendering.

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QPointer>
#include <QWidget>

#include "app/workspace/sidebar/SidebarInputs.h"

#include <functional>
#include <optional>
#include <unordered_map>

namespace tandril {

class ContrastPreference;
class SidebarEmptyStateView;
class SidebarFilterField;
class SidebarOutlineView;
class WorkspaceSidebarModel;

class WorkspaceSidebarView : public QWidget {
    Q_OBJECT
public:
    WorkspaceSidebarView(WorkspaceSidebarModel& model, QWidget* parent = nullptr);
    ~WorkspaceSidebarView() override;

    void setInputs(SidebarInputs inputs);
    // Changes the inputs in place and renders: a window with hundreds of worktrees hands over
    // only what changed instead of copying everything.
    void updateInputs(const std::function<void(SidebarInputs&)>& change);
    const SidebarInputs& inputs() const { return inputs_; }
    void setCallbacks(SidebarCallbacks callbacks);
    // The clock that dates stale and inactive marks (the system clock by default).
    void setClock(std::function<Date()> now);

    // The desktop's contrast preference, followed from now on; none: standard contrast.
    void setContrastPreference(ContrastPreference* preference);

    // The window's focus state of the filter field: true moves the focus into it.
    void setFilterFocused(bool focused);
    bool isFilterFocused() const;

    // The groups shown at the last rendering.
    const std::vector<RepositoryWorktreeGroup>& displayedGroups() const;

    SidebarFilterField& filterField() const { return *filterField_; }
    SidebarOutlineView& outline() const { return *outline_; }
    SidebarEmptyStateView& emptyState() const { return *emptyState_; }

    // Renders now; the view also renders on every new input and every filter change.
    void render();

signals:
    void filterFocusChanged(bool focused);

private:
    // What a repository's shown group was organized from: while its repository, its snapshots
    // and the shared inputs stay, and no stale mark or age can have moved on, it is kept.
    struct OrganizedFrom {
        Repository repository;
        std::vector<WorktreeSnapshot> worktrees;
        Date validUntil;
        std::uint64_t healthVersions = 0; // the sum of its worktrees' health versions
        bool shown = false;
    };
    bool sharedInputsChanged(const std::string& filter) const;
    void rememberSharedInputs(const std::string& filter);

    WorkspaceSidebarModel& model_;
    SidebarInputs inputs_;
    std::unordered_map<Uuid, OrganizedFrom> organizedFrom_;
    // The inputs every group depends on, as they were when organizedFrom_ was filled.
    struct SharedInputs {
        std::string filter;
        std::set<std::string> hiddenWorktreePaths;
        WorktreeOrganization organization;
        std::vector<AgentWorktreeSearchPath> agentWorktreeSearchPaths;
        bool groupAgentWorktreesInSidebar = false;
        std::uint64_t healthVersion = 0;
    };
    std::optional<SharedInputs> organizedWith_;
    SidebarCallbacks callbacks_;
    std::function<Date()> now_;
    SidebarFilterField* filterField_;
    SidebarOutlineView* outline_;
    SidebarEmptyStateView* emptyState_;
    QPointer<ContrastPreference> contrast_;
};

} // namespace tandril
