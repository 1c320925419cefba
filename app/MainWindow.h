#pragma once

#include "app/shell/ShellServices.h"
#include "app/workspace/LiveServices.h"

#include <QMainWindow>

#include <memory>

class QStackedWidget;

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

    Content content() const { return content_; }
    QWidget* contentWidget() const;
    // Chooses the content now (the window does so on its own one event-loop turn after a change).
    void render();

signals:
    // Each time the window's content comes on screen.
    void contentAppeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeContent(Content content);

    std::shared_ptr<SharedValue> workspaceState_;
    std::shared_ptr<WorkspaceStateStore> store_;
    ShellServices shell_;
    LiveServices services_;
    QStackedWidget* stack_;
    Content content_ = Content::workspace;
    QWidget* current_ = nullptr;
    RenderScheduler* renderScheduler_;
};

} // namespace tandril
