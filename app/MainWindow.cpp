/*
 * Builds the main window around a stack that shows one page at a time: the workspace, or a
 * recovery view when the shared state reports an error. The constructor restores the saved frame
 * and renders once; later changes of the error state reach render() through the scheduler, which
 * swaps the page only when the kind of content differs. Moves and resizes feed a single-shot timer
 * that saves the frame, and closing saves it at once. A page must therefore be looked up in
 * current_ each time, as a swap replaces it.
 */
#include "app/MainWindow.h"

#include "app/shell/ShellWindows.h"
#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"
#include "core/store/WorkspaceStateStore.h"

#include <QCloseEvent>
#include <QPointer>
#include <QSettings>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>

namespace tandril {
namespace {

// The content's minimum is the window's content minimum or what the content needs, whichever
// is larger; the window adds its menu bar on top, so the status bar at the bottom is never cut.
class ContentStack final : public QStackedWidget {
public:
    QSize minimumSizeHint() const override
    {
        // expandedTo takes the larger value for each dimension separately: a content hint of 1100
        // x 500 becomes 1100 x 620.
        return QStackedWidget::minimumSizeHint().expandedTo(MainWindow::contentMinimumSize);
    }
};

} // namespace

MainWindow::MainWindow(std::shared_ptr<SharedValue> workspaceState, std::shared_ptr<WorkspaceStateStore> store,
                       ShellServices shell, LiveServices services, QWidget* parent)
    : QMainWindow(parent)
    , workspaceState_(std::move(workspaceState))
    , store_(std::move(store))
    , shell_(shell)
    , services_(std::move(services))
    , stack_(new ContentStack)
    , renderScheduler_(new RenderScheduler([this] { render(); }, this))
    , frameSaver_(new QTimer(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(appText("appName"));
    resize(defaultSize);
    QByteArray frame = UserDefaults::open()->value(QLatin1String(geometryKey)).toByteArray();
    // Comes after resize() so that a saved frame wins over the default size; on a first launch
    // there is none and the default stays.
    if (!frame.isEmpty()) restoreGeometry(frame);
    frameSaver_->setSingleShot(true);
    frameSaver_->setInterval(400);
    connect(frameSaver_, &QTimer::timeout, this, &MainWindow::saveFrame);
    setCentralWidget(stack_);
    // A child widget paints its palette's Window colour only with auto-fill on, so the colour set
    // below depends on this.
    stack_->setAutoFillBackground(true);
    QPalette background = stack_->palette();
    background.setColor(QPalette::Window, namedColor(QStringLiteral("ContentBackground")));
    stack_->setPalette(background);
    renderScheduler_->follow(workspaceState_.get(), &SharedValue::errorsChanged);
    // The scheduler reacts to changes only, so the first page is built here; current_ is still
    // null, which gets past the early return in render().
    render();
}

QWidget* MainWindow::contentWidget() const
{
    return current_;
}

void MainWindow::render()
{
    // A load error wins when both errors are set.
    Content wanted = workspaceState_->loadError()   ? Content::loadRecovery
                     : workspaceState_->saveError() ? Content::saveRecovery
                                                    : Content::workspace;
    // The same content keeps its widget, so a recovery view keeps its busy state and message;
    // it shows the failure of the moment.
    if (current_ && wanted == content_) {
        if (auto* recovery = qobject_cast<WorkspaceStateRecoveryView*>(current_)) {
            recovery->setError(wanted == Content::loadRecovery ? workspaceState_->loadError() : workspaceState_->saveError());
        }
        return;
    }
    // The new page is in place before the old one leaves, so the stack is not empty in between.
    QWidget* next = makeContent(wanted);
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    if (current_) {
        stack_->removeWidget(current_);
        // removeWidget() does not delete the page. Deleting it later lets a call still running
        // inside it return first.
        current_->deleteLater();
    }
    current_ = next;
    content_ = wanted;
}

QWidget* MainWindow::makeContent(Content content)
{
    if (content == Content::workspace) {
        return new WorkspaceView(WorkspaceView::Environment::make(workspaceState_, store_->legacyFileURL(), services_),
                                 shell_);
    }
    bool load = content == Content::loadRecovery;
    auto operation = load ? WorkspaceStateRecoveryView::Operation::load : WorkspaceStateRecoveryView::Operation::save;
    std::exception_ptr error = load ? workspaceState_->loadError() : workspaceState_->saveError();
    // A weak reference, so that a recovery view's retry does not keep the shared state alive; once
    // the state is gone, a retry does nothing.
    std::weak_ptr<SharedValue> state = workspaceState_;
    auto retry = [state, load](std::function<void(std::exception_ptr)> done) {
        auto shared = state.lock();
        if (!shared) return;
        if (load) {
            shared->reload(std::move(done));
        } else {
            shared->resave(std::move(done));
        }
    };
    return new WorkspaceStateRecoveryView(operation, error, store_, retry);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and do not count as appearing.
    if (!event->spontaneous()) emit contentAppeared();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (mayClose && !mayClose()) {
        event->ignore();
        return;
    }
    saveFrame();
    QMainWindow::closeEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Each event restarts the 400 ms wait: moves at 0 and 300 ms lead to one save at 700 ms.
    // Before the window is shown, geometry changes are not the user's and start nothing.
    if (isVisible()) frameSaver_->start();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible()) frameSaver_->start();
}

void MainWindow::saveFrame() const
{
    // A direct call, as from closeEvent(), also drops the pending timer, so the same frame is not
    // written twice.
    frameSaver_->stop();
    UserDefaults::write([frame = saveGeometry()](QSettings& settings) { settings.setValue(QLatin1String(geometryKey), frame); });
}

void MainWindow::bringForward()
{
    bringWindowForward(this);
}

std::vector<WorkToFinish> MainWindow::workToFinishBeforeQuitting() const
{
    auto* workspace = qobject_cast<WorkspaceView*>(current_);
    // The cast gives null for a recovery view, which has no work to report.
    return workspace ? workspace->workToFinishBeforeQuitting() : std::vector<WorkToFinish>{};
}

} // namespace tandril
