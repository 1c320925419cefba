/*
 * Shows the workspace sidebar in a range of states: light, dark, collapsed, high contrast,
 * filtered, focused, failing and empty. Most items start from workspace(), which fills one set of
 * inputs with four repositories, then change a few fields and pass the result to the view of a
 * SidebarHost. The host keeps the model and the contrast setting alive beside the view that uses
 * them. The clock is fixed at the same instant the commit dates are counted from, so ages come out
 * the same on each run.
 */
#include "gallery/Gallery.h"

#include "app/ui/ContrastPreference.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// Owns the sidebar's model for as long as the sidebar shows it.
class SidebarHost : public QWidget {
public:
    // The view is built on model_, which is declared before view_ and so already exists here.
    SidebarHost() : view_(new WorkspaceSidebarView(model_, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        view_->setClock([] { return Date(std::chrono::seconds(1'800'000'000)); });
    }
    // Deleted by hand because members are destroyed before QWidget deletes its children: left to
    // Qt, the view would outlive the model_ and contrast_ it refers to.
    ~SidebarHost() override { delete view_; }

    WorkspaceSidebarModel model_;
    ContrastPreference contrast_;
    WorkspaceSidebarView* view_;
};

// The git status is marked known, so a behind count of 0 stands for an up-to-date branch and not
// for missing data.
WorktreeSnapshot worktree(const std::string& path, const std::string& branch, bool primary = false,
                          std::int64_t behind = 0)
{
    GitStatus status;
    status.isKnown = true;
    status.behindCount = behind;
    return WorktreeSnapshot(path, branch, std::string("9fceb02d0ae598e95dc970b74767f19372d61af8"), status, primary);
}

// Repository ids are random and differ on each call, so a selection or collapsed set must take its
// ids from the same SidebarInputs it is stored in.
SidebarInputs workspace()
{
    SidebarInputs inputs;
    inputs.groupAgentWorktreesInSidebar = true;
    // Must equal the time set in SidebarHost's clock; otherwise the 30-day and 2-day commit ages
    // below would shift.
    const Date now(std::chrono::seconds(1'800'000'000));

    Repository tandril(Uuid::random(), "tandril", "/home/dev/src/tandril");
    tandril.location.brakel = BrakelMetadata{};
    auto stale = worktree("/home/dev/.worktrees/tandril/old-experiment", "experiment/old");
    stale.branchMetadata = WorktreeBranchMetadata{};
    stale.branchMetadata->lastCommitDate = now - std::chrono::hours(24 * 30);
    auto gone = worktree("/home/dev/.worktrees/tandril/fix-login", "fix/login-redirect");
    gone.branchMetadata = WorktreeBranchMetadata{};
    // This branch is only 2 days old, so its deleted remote is what sets it apart, while
    // old-experiment differs by its age of 30 days.
    gone.branchMetadata->remoteBranch = RemoteBranchState::deleted;
    gone.branchMetadata->lastCommitDate = now - std::chrono::hours(24 * 2);
    auto detached = worktree("/home/dev/.worktrees/tandril/bisect", "detached");
    inputs.worktreesByRepositoryID[tandril.id] = {
        worktree("/home/dev/src/tandril", "main", true, 2),
        worktree("/home/dev/.worktrees/tandril/sidebar-outline-with-a-rather-long-folder-name",
                 "feature/sidebar-outline-with-drag-and-drop-reordering"),
        worktree("/home/dev/.worktrees/tandril/release", "release/2.4", false, 5),
        stale,
        gone,
        detached,
        worktree("/home/dev/.claude/worktrees/tandril-a1b2", "claude/refactor-badges"),
        worktree("/home/dev/.codex/worktrees/tandril-c3d4", "codex/tests-for-filter"),
    };
    // A toggle, not a setter: a second call for the same path would undo the pin.
    inputs.organization.togglePinned("/home/dev/.worktrees/tandril/release", tandril.id);
    // Running, setup, pin and selection state all refer to a worktree by its path, so these
    // strings must repeat the paths above exactly.
    inputs.runningWorktreeIDs = {"/home/dev/.worktrees/tandril/sidebar-outline-with-a-rather-long-folder-name"};
    inputs.worktreeSetupActivityByPath = {{"/home/dev/.codex/worktrees/tandril-c3d4", WorktreeSetupRowState::running},
                                          {"/home/dev/.claude/worktrees/tandril-a1b2", WorktreeSetupRowState::failed}};

    // Qt buttons and menus read a single ampersand as a mnemonic mark, so this name shows whether
    // the sidebar draws it as plain text.
    Repository docs(Uuid::random(), "R&D notes", "/home/dev/src/notes");
    inputs.worktreesByRepositoryID[docs.id] = {worktree("/home/dev/src/notes", "main", true)};

    Repository api(Uuid::random(), "payments-api", "/home/dev/src/payments-api");
    inputs.worktreesByRepositoryID[api.id] = {worktree("/home/dev/src/payments-api", "develop", true),
                                              worktree("/home/dev/.worktrees/payments-api/currency", "feature/currency")};
    // One repository is both refreshing and preparing a worktree, which puts the two kinds of
    // activity on the same header.
    inputs.refreshingRepositoryIDs = {api.id};
    inputs.preparingWorktreeRepositoryIDs = {api.id};

    // Has an error but no entry in worktreesByRepositoryID, unlike the three repositories before
    // it.
    Repository moved(Uuid::random(), "legacy-monolith", "/home/dev/src/legacy-monolith");
    inputs.errorsByRepositoryID[moved.id] =
        "fatal: not a git repository (or any of the parent directories): .git — the folder may have been moved or "
        "deleted since it was added to the workspace, or the disk that holds it is not mounted.";

    // The repositories are copied here, so changes to the locals, such as the metadata given to
    // tandril, have to come earlier.
    inputs.repositories = {tandril, docs, api, moved};
    inputs.selection = {tandril.id, std::string("/home/dev/.worktrees/tandril/release")};
    return inputs;
}

Registrar sidebar("sidebar", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    host->view_->setInputs(workspace());
    return host;
}, QSize(300, 940));

// The same inputs as the light item, so that only the palette differs.
Registrar sidebarDark("sidebar-dark", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 43));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::Text, QColor(235, 235, 240));
    dark.setColor(QPalette::Button, QColor(58, 58, 62));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 158));
    dark.setColor(QPalette::Mid, QColor(80, 80, 86));
    // Set on the host, from which the child view inherits it; setColor without a group covers the
    // active, inactive and disabled states alike.
    host->setPalette(dark);
    host->view_->setInputs(workspace());
    return host;
}, QSize(300, 940));

// The first repository open, the second and third collapsed: each keeps its chevron, and an
// empty repository (no worktrees yet) has none.
Registrar sidebarCollapsed("sidebar-collapsed", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    auto inputs = workspace();
    Repository empty(Uuid::random(), "new-service", "/home/dev/src/new-service");
    // The order becomes tandril, new-service, R&D notes, payments-api, legacy-monolith. The
    // indexes below count on this: 2 and 3 are R&D notes and payments-api.
    inputs.repositories.insert(inputs.repositories.begin() + 1, empty);
    inputs.collapsedRepositoryIDs = {inputs.repositories[2].id, inputs.repositories[3].id};
    // No worktree path means the header itself is selected, here that of a collapsed repository.
    inputs.selection = {inputs.repositories[3].id, std::nullopt};
    host->view_->setInputs(inputs);
    return host;
}, QSize(300, 720));

// The desktop asks for more contrast: every badge has its outline.
Registrar sidebarContrast("sidebar-increased-contrast", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    host->contrast_.setIncreased(true);
    // The view is given a pointer, so the preference lives in the host and not in this function.
    host->view_->setContrastPreference(&host->contrast_);
    host->view_->setInputs(workspace());
    return host;
}, QSize(300, 940));

Registrar sidebarFiltered("sidebar-filtered", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    host->view_->setInputs(workspace());
    // Among the sample worktrees only feature/currency contains this word, and in lower case, so
    // the item also shows whether the filter ignores case.
    host->model_.setFilter("CURRENCY");
    return host;
}, QSize(300, 400));

// The active window with the focus in the filter field: the selected row keeps its highlight,
// and a selected header its emphasised colours and badge.
Rendering withFilterFocused(SidebarInputs inputs)
{
    auto host = std::make_unique<SidebarHost>();
    host->view_->setInputs(std::move(inputs));
    // Once shown: the gallery shows the widget after this returns.
    QTimer::singleShot(0, host.get(), [view = host->view_] {
        view->window()->activateWindow();
        view->setFilterFocused(true);
    });
    // The timer fires only after control is back in the event loop. With the host as its context
    // it is dropped if the host is destroyed first, so the captured view pointer is not used after
    // that.
    return host;
}

Registrar sidebarActive("sidebar-active-filter-focused", [](Context&) { return withFilterFocused(workspace()); },
                        QSize(300, 420));

Registrar sidebarActiveHeader("sidebar-active-header-selected", [](Context&) {
    auto inputs = workspace();
    // Replaces the worktree selection from workspace() with the header of the first repository.
    inputs.selection = {inputs.repositories.front().id, std::nullopt};
    return withFilterFocused(std::move(inputs));
}, QSize(300, 200));

// Error rows are as tall as the lines of their message: a one-word message leaves the row short,
// two lines make it taller, and a long one is cut after the third line (the tooltip gives all
// of it).
Registrar sidebarErrors("sidebar-error-rows", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    SidebarInputs inputs;
    Repository gone(Uuid::random(), "archive", "/home/dev/src/archive");
    Repository locked(Uuid::random(), "billing", "/home/dev/src/billing");
    Repository moved(Uuid::random(), "legacy-monolith", "/home/dev/src/legacy-monolith");
    // Archive has a worktree as well as an error; the other two have only their error.
    inputs.worktreesByRepositoryID[gone.id] = {worktree("/home/dev/src/archive", "main", true)};
    inputs.errorsByRepositoryID[gone.id] = "gone";
    inputs.errorsByRepositoryID[locked.id] = "fatal: Unable to read '/home/dev/src/billing/.git/index': Permission denied";
    inputs.errorsByRepositoryID[moved.id] =
        "fatal: not a git repository (or any of the parent directories): .git — the folder may have been moved or "
        "deleted since it was added to the workspace, or the disk that holds it is not mounted.";
    inputs.repositories = {gone, locked, moved};
    host->view_->setInputs(inputs);
    return host;
}, QSize(300, 520));

Registrar sidebarNoRepositories("sidebar-no-repositories", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    // Default inputs hold no repositories, which differs from a filter that hides them all.
    host->view_->setInputs({});
    return host;
}, QSize(300, 400));

Registrar sidebarNoMatches("sidebar-no-filter-matches", [](Context&) -> Rendering {
    auto host = std::make_unique<SidebarHost>();
    host->view_->setInputs(workspace());
    // No repository name, path or branch in the sample contains this word.
    host->model_.setFilter("zebra");
    return host;
}, QSize(300, 400));

} // namespace
} // namespace tandril::gallery
