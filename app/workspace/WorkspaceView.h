#pragma once

#include "app/workspace/LiveServices.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace tandril {

class SharedValue;
class TandrilUpdateManager;
class TipEngine;

// The workspace window's content. A minimal stand-in until the three-pane window lands: it
// shows how many repositories the workspace holds, so the main window's switching between the
// workspace and the recovery view can be seen and tested.
class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceView(std::shared_ptr<SharedValue> workspaceState, TandrilUpdateManager& updateManager,
                  TipEngine& tips, LiveServices services, QWidget* parent = nullptr);

    const std::shared_ptr<SharedValue>& workspaceState() const { return workspaceState_; }
    TandrilUpdateManager& updateManager() const { return updateManager_; }
    TipEngine& tips() const { return tips_; }
    const LiveServices& services() const { return services_; }

private:
    void render();

    std::shared_ptr<SharedValue> workspaceState_;
    TandrilUpdateManager& updateManager_;
    TipEngine& tips_;
    LiveServices services_;
    QLabel* summary_;
};

} // namespace tandril
