#pragma once

// The workspace window's short-lived activity that is not a git snapshot: the launch mark of
// each configured tool (running, then succeeded or failed for five seconds), whether the command
// library is being edited, and the command run the status bar shows for a worktree. One per
// window, on the main thread. A launch writes its outcome only into the mark it created, so the
// result of a launch replaced by a newer one of the same tool is dropped.

// Qt first: moc misreads the standard library when it meets it before Qt's own headers.
#include <QObject>

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/launching/ToolLaunchSnapshot.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/workspace/WorkspaceSelectionContext.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "core/TerminalSettings.h"
#include "core/WorkspaceTool.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

class DockJobStatusController;

class WorkspaceActivityModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds finishedMarkDuration{5000};

    // Starts one launch of a tool for a worktree and calls `done` on the main thread when it has
    // ended: with no text on success, with the error's description on failure. Never blocks.
    using Launcher = std::function<void(const WorkspaceTool& tool, const WorktreeContext& context,
                                        const TerminalSettings& settings,
                                        std::function<void(std::optional<std::string> failure)> done)>;
    using RecordSignal = std::function<void(ActivationTelemetry::Signal, const UsagePayload&)>;

    // ToolLauncher::live() on the worker pool, delivering to `receiver` while it exists.
    static Launcher liveLauncher(QObject* receiver);

    // Empty launcher: the live one; empty recorder: ActivationTelemetry::send.
    WorkspaceActivityModel(DockJobStatusController& dockStatus, std::shared_ptr<Scheduler> scheduler,
                           Launcher launcher = nullptr, RecordSignal recordSignal = nullptr, QObject* parent = nullptr);
    ~WorkspaceActivityModel() override;

    // Keyed by the tool's id: at most one mark per tool, whatever the worktree.
    const std::map<Uuid, ToolLaunchSnapshot>& toolLaunches() const { return toolLaunches_; }
    bool hasRunningToolLaunch() const;
    bool isEditingCommands() const { return isEditingCommands_; }
    void setEditingCommands(bool editing);

    // Returns at once; the mark shows `running` before it returns.
    void launchTool(const WorkspaceTool& tool, const WorktreeContext& context, const TerminalSettings& settings);
    // Every tool shows `running` at once; the launches then run one after another in list
    // order. The task ends after the last one.
    Task launchTools(const std::vector<WorkspaceTool>& tools, const WorktreeContext& context,
                     const TerminalSettings& settings);

    // The running command of the worktree, for the status bar; none without a start time.
    std::optional<WorkspaceStatusRunningTask> runningTask(const std::optional<WorktreeSnapshot>& worktree) const;

    // Tools whose finished mark waits to be cleared (tests).
    std::size_t pendingResetCount() const { return resetTasks_.size(); }

signals:
    void toolLaunchesChanged();
    void isEditingCommandsChanged();

private:
    Uuid beginLaunch(const Uuid& toolID, const std::string& worktreePath);
    Task runLaunch(const WorkspaceTool& tool, const WorktreeContext& context, const Uuid& launchID,
                   const TerminalSettings& settings);
    void finishLaunch(const WorkspaceTool& tool, const Uuid& launchID, const std::optional<std::string>& failure);
    void scheduleReset(const Uuid& toolID, const Uuid& launchID);
    void cancelReset(const Uuid& toolID);
    void setToolLaunches(std::map<Uuid, ToolLaunchSnapshot> launches);

    DockJobStatusController& dockStatus_;
    std::shared_ptr<Scheduler> scheduler_;
    Launcher launcher_;
    RecordSignal recordSignal_;
    std::map<Uuid, ToolLaunchSnapshot> toolLaunches_;
    bool isEditingCommands_ = false;
    std::map<Uuid, Task> resetTasks_;
};

} // namespace tandril
