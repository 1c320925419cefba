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
    WorkspaceSidebarModel& model_;
    SidebarInputs inputs_;
    SidebarCallbacks callbacks_;
    std::function<Date()> now_;
    SidebarFilterField* filterField_;
    SidebarOutlineView* outline_;
    SidebarEmptyStateView* emptyState_;
    QPointer<ContrastPreference> contrast_;
};

} // namespace tandril
