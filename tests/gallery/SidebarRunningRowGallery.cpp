/*
 * Shows the sidebar with commands running in two worktrees, once in light and once in dark
 * colours. selectedRunning() builds both items: it creates a host that owns the model and the
 * view, sets a dark palette if asked, fills in one repository with four worktrees and asks for the
 * window to be activated later. The running set and the selection overlap in one path, which gives
 * a selected running row beside an unselected one.
 */
#include "gallery/Gallery.h"

#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// Owns the sidebar's model for as long as the sidebar shows it.
class RunningSidebarHost : public QWidget {
public:
    RunningSidebarHost() : view_(new WorkspaceSidebarView(model_, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        view_->setClock([] { return Date(std::chrono::seconds(1'800'000'000)); });
    }
    // The view refers to model_, and members go before QWidget deletes its children, so the view
    // has to be deleted here while the model still exists.
    ~RunningSidebarHost() override { delete view_; }

    WorkspaceSidebarModel model_;
    WorkspaceSidebarView* view_;
};

// Makes a worktree that is not the primary one; the main checkout is built directly in
// selectedRunning() with the last argument true.
WorktreeSnapshot linked(const std::string& path, const std::string& branch)
{
    GitStatus status;
    status.isKnown = true;
    return WorktreeSnapshot(path, branch, std::string("9fceb02d0ae598e95dc970b74767f19372d61af8"), status, false);
}

// Commands run in two worktrees; one of them is the selected row of the active window, the
// other an ordinary row: the dot shows on both.
Rendering selectedRunning(bool dark)
{
    auto host = std::make_unique<RunningSidebarHost>();
    if (dark) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(40, 40, 43));
        palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
        palette.setColor(QPalette::Base, QColor(30, 30, 32));
        palette.setColor(QPalette::Text, QColor(235, 235, 240));
        palette.setColor(QPalette::Button, QColor(58, 58, 62));
        palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
        palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 158));
        palette.setColor(QPalette::Mid, QColor(80, 80, 86));
        // The view is a child of the host and inherits these colours.
        host->setPalette(palette);
    }
    SidebarInputs inputs;
    Repository repository(Uuid::random(), "tandril", "/home/dev/src/tandril");
    GitStatus clean;
    clean.isKnown = true;
    inputs.worktreesByRepositoryID[repository.id] = {
        WorktreeSnapshot("/home/dev/src/tandril", "main", std::string("9fceb02d0ae598e95dc970b74767f19372d61af8"), clean, true),
        linked("/home/dev/.worktrees/tandril/sidebar-scroll", "fix/sidebar-scroll"),
        linked("/home/dev/.worktrees/tandril/release", "release/2.4"),
        linked("/home/dev/.worktrees/tandril/docs", "docs/help-pages"),
    };
    inputs.repositories = {repository};
    // These must match the worktree paths above character for character. The main and docs rows
    // are left out and serve as idle rows for comparison.
    inputs.runningWorktreeIDs = {"/home/dev/.worktrees/tandril/sidebar-scroll", "/home/dev/.worktrees/tandril/release"};
    // Uses the random id made above, so the selection is valid only together with this repository
    // object.
    inputs.selection = {repository.id, std::string("/home/dev/.worktrees/tandril/sidebar-scroll")};
    host->view_->setInputs(std::move(inputs));
    // Once shown: the highlight is the active window's.
    QTimer::singleShot(0, host.get(), [view = host->view_] { view->window()->activateWindow(); });
    // Returning lets the window be shown before the zero-delay timer runs. The timer is tied to
    // the host and does not fire once the host is gone.
    return host;
}

// Both items share one builder, so any difference between the two pictures comes from the palette.
Registrar sidebarSelectedRunning("sidebar-selected-running", [](Context&) { return selectedRunning(false); },
                                 QSize(300, 300));
Registrar sidebarSelectedRunningDark("sidebar-selected-running-dark", [](Context&) { return selectedRunning(true); },
                                     QSize(300, 300));

} // namespace
} // namespace tandril::gallery
