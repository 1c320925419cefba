#pragma once

#include "app/shell/ShellServices.h"
#include "app/workspace/LiveServices.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace tandril {

class SharedValue;

// The workspace window's content. A minimal stand-in until the three-pane window lands: it
// shows how many repositories the workspace holds, so the main window's switching between the
// workspace and the recovery view can be seen and tested.
class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(std::shared_ptr<SharedValue> workspaceState, ShellServices shell, LiveServices services,
                  QWidget* parent = nullptr);

    const std::shared_ptr<SharedValue>& workspaceState() const { return workspaceState_; }
    const ShellServices& shell() const { return shell_; }
    const LiveServices& services() const { return services_; }

private:
    void render();

    std::shared_ptr<SharedValue> workspaceState_;
    ShellServices shell_;
    LiveServices services_;
    QLabel* summary_;
};

} // namespace tandril
