#pragma once

#include "app/concurrency/Task.h"
#include "app/shell/ShellServices.h"
#include "app/shell/WorkToFinish.h"
#include "app/workspace/LiveServices.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;
class QTimer;

namespace tandril {

class RenderScheduler;
class SharedValue;
class WorkspaceStateStore;

// The "main" scene. Its content follows the shared workspace state: the recovery view while
// loading (first) or saving it has failed, else the workspace view.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Content { workspace, loadRecovery, saveRecovery };

    MainWindow(std::shared_ptr<SharedValue> workspaceState, std::shared_ptr<WorkspaceStateStore> store,
               ShellServices shell, LiveServices services, QWidget* parent = nullptr);

    // The window's frame between launches (QWidget::saveGeometry in user defaults).
    static constexpr const char* geometryKey = "TandrilMainWindowGeometry";
    static constexpr QSize defaultSize{1120, 700};
    static constexpr QSize contentMinimumSize{980, 620};

    // Asked when the window is about to close, unless the application is quitting: false keeps
    // it open. Empty: it closes.
    std::function<bool()> mayClose;

    // Shows the window in front, restored when it was minimized.
    void bringForward();
    // Work of the window's content that must not be cut off midway; quitting cancels it (what
    // is under way still ends) and waits for it.
    std::vector<WorkToFinish> workToFinishBeforeQuitting() const;

    Content content() const { return content_; }
    QWidget* contentWidget() const;
    // Chooses the content now (the window does so on its own one event-loop turn after a change).
    void render();

signals:
    // Each time the window's content comes on screen.
    void contentAppeared();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeContent(Content content);
    void saveFrame() const;

    std::shared_ptr<SharedValue> workspaceState_;
    std::shared_ptr<WorkspaceStateStore> store_;
    ShellServices shell_;
    LiveServices services_;
    QStackedWidget* stack_;
    Content content_ = Content::workspace;
    QWidget* current_ = nullptr;
    RenderScheduler* renderScheduler_;
    // Coalesces the frame's saving while it is dragged or resized.
    QTimer* frameSaver_;
};

} // namespace tandril
