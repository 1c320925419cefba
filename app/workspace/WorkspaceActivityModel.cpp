/*
 * Carries each tool launch along one path: beginLaunch writes a running mark with a fresh id,
 * runLaunch hands the work to the launcher, finishLaunch turns the mark into a result, and
 * scheduleReset erases it after a wait. The launch id travels the whole way; finishLaunch and the
 * reset compare it before they touch the mark, which is how late callbacks are told from current
 * ones. Changes are made in a copy of the table, which setToolLaunches swaps in and announces if
 * it differs.
 */
#include "app/workspace/WorkspaceActivityModel.h"

#include "app/concurrency/Background.h"
#include "app/dock/DockJobStatusController.h"
#include "app/launching/ToolLauncher.h"
#include "app/ui/AppText.h"
#include "core/PathForm.h"

#include <QPointer>

namespace tandril {

WorkspaceActivityModel::Launcher WorkspaceActivityModel::liveLauncher(QObject* receiver)
{
    QPointer<QObject> guard(receiver);
    return [guard](const WorkspaceTool& tool, const WorktreeContext& context, const TerminalSettings& settings,
                   std::function<void(std::optional<std::string>)> done) {
        // Tool, context and settings are copied into the work, because the references end with
        // this call while the launch runs later on a worker.
        runInBackground<bool>(
            guard.data(),
            [tool, context, settings](std::stop_token stop) {
                // Built by the first launch and shared by later ones; a function-local static is
                // initialised once even when two workers reach it together.
                static const ToolLauncher launcher = ToolLauncher::live();
                launcher.launch(tool, context.worktree, context.repository.name, settings, stop);
                return true;
            },
            [done = std::move(done)](Outcome<bool> outcome) {
                done(outcome.value ? std::nullopt : std::optional<std::string>(describeError(outcome.error)));
            },
            WorkPriority::userInitiated);
    };
}

WorkspaceActivityModel::WorkspaceActivityModel(DockJobStatusController& dockStatus, std::shared_ptr<Scheduler> scheduler,
                                               Launcher launcher, RecordSignal recordSignal, QObject* parent)
    : QObject(parent), dockStatus_(dockStatus), scheduler_(std::move(scheduler)), launcher_(std::move(launcher)),
      recordSignal_(std::move(recordSignal))
{
    if (!launcher_) launcher_ = liveLauncher(this);
    if (!recordSignal_) {
        recordSignal_ = [](ActivationTelemetry::Signal signal, const UsagePayload& payload) {
            ActivationTelemetry::send(signal, payload);
        };
    }
}

WorkspaceActivityModel::~WorkspaceActivityModel()
{
    // Emptying the member first means that nothing set off by a cancellation can alter the map
    // being walked.
    auto pending = std::exchange(resetTasks_, {});
    for (auto& [tool, task] : pending) task.cancel();
}

bool WorkspaceActivityModel::hasRunningToolLaunch() const
{
    // The table also holds finished marks until their reset, so a non-empty table does not mean
    // that something is running.
    for (const auto& [tool, launch] : toolLaunches_) {
        if (std::holds_alternative<ToolLaunchSnapshot::Running>(launch.state)) return true;
    }
    return false;
}

void WorkspaceActivityModel::setEditingCommands(bool editing)
{
    if (isEditingCommands_ == editing) return;
    isEditingCommands_ = editing;
    emit isEditingCommandsChanged();
}

void WorkspaceActivityModel::setToolLaunches(std::map<Uuid, ToolLaunchSnapshot> launches)
{
    if (launches == toolLaunches_) return;
    toolLaunches_ = std::move(launches);
    emit toolLaunchesChanged();
}

void WorkspaceActivityModel::launchTool(const WorkspaceTool& tool, const WorktreeContext& context,
                                        const TerminalSettings& settings)
{
    Uuid launchID = beginLaunch(tool.id, context.worktree.path);
    runLaunch(tool, context, launchID, settings);
}

Task WorkspaceActivityModel::launchTools(const std::vector<WorkspaceTool>& tools, const WorktreeContext& context,
                                         const TerminalSettings& settings)
{
    struct Step {
        WorkspaceTool tool;
        Uuid launchID;
    };
    auto steps = std::make_shared<std::vector<Step>>();
    // All marks are written before the first launch starts. If a tool is listed twice, the second
    // mark replaces the first: both launches run, but only the second can write its result.
    for (const auto& tool : tools) steps->push_back({tool, beginLaunch(tool.id, context.worktree.path)});

    Task done;
    QPointer<WorkspaceActivityModel> self(this);
    // Each launch starts only when the one before it has ended.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [self, steps, context, settings, done, weakNext = std::weak_ptr(next)](std::size_t index) {
        // The function refers to itself weakly, since a strong capture would form a cycle and
        // never be freed. Between steps the pending whenFinished callback keeps it alive.
        auto strongNext = weakNext.lock();
        // An empty list ends the task at once. With two tools, index 2 ends it. A failed launch
        // does not stop the sequence, but a destroyed model does.
        if (!self || index >= steps->size() || !strongNext) return done.finish();
        const auto& step = (*steps)[index];
        self->runLaunch(step.tool, context, step.launchID, settings).whenFinished([strongNext, index] {
            (*strongNext)(index + 1);
        });
    };
    (*next)(0);
    return done;
}

Uuid WorkspaceActivityModel::beginLaunch(const Uuid& toolID, const std::string& worktreePath)
{
    // A wait left from the tool's previous launch is dropped before the new mark goes in.
    cancelReset(toolID);
    ToolLaunchSnapshot snapshot{Uuid::random(), worktreePath, ToolLaunchSnapshot::Running{}};
    auto launches = toolLaunches_;
    launches[toolID] = snapshot;
    setToolLaunches(std::move(launches));
    return snapshot.id;
}

Task WorkspaceActivityModel::runLaunch(const WorkspaceTool& tool, const WorktreeContext& context, const Uuid& launchID,
                                       const TerminalSettings& settings)
{
    Task ended;
    QPointer<WorkspaceActivityModel> self(this);
    launcher_(tool, context, settings, [self, tool, launchID, ended](std::optional<std::string> failure) {
        // The mark is written before the task ends, so the next launch in a list starts after this
        // result is shown. The task is finished even when the model is gone, otherwise a waiter
        // would hang.
        if (self) self->finishLaunch(tool, launchID, failure);
        ended.finish();
    });
    return ended;
}

void WorkspaceActivityModel::finishLaunch(const WorkspaceTool& tool, const Uuid& launchID,
                                          const std::optional<std::string>& failure)
{
    // Every finished launch is counted, also one whose mark a newer launch has replaced.
    recordSignal_(ActivationTelemetry::Signal::toolLaunched,
                  ActivationTelemetry::toolLaunchedPayload(tool, !failure.has_value()));
    auto found = toolLaunches_.find(tool.id);
    // The mark may have been replaced while the tool was starting; a different id means that the
    // result belongs to an older launch.
    if (found == toolLaunches_.end() || found->second.id != launchID) return;
    auto launches = toolLaunches_;
    auto& mark = launches[tool.id];
    if (failure) {
        mark.state = ToolLaunchSnapshot::Failed{*failure};
    } else {
        mark.state = ToolLaunchSnapshot::Succeeded{appText("toolLaunchSucceededMessage", {tool.name}).toStdString()};
    }
    setToolLaunches(std::move(launches));
    cancelReset(tool.id);
    scheduleReset(tool.id, launchID);
}

void WorkspaceActivityModel::scheduleReset(const Uuid& toolID, const Uuid& launchID)
{
    // A mark finished at 0 ms is erased at 5000 ms. If the tool is launched again at 3000 ms, this
    // wait is cancelled and the new mark gets its own full wait after it finishes.
    Task wait = scheduler_->sleep(finishedMarkDuration);
    resetTasks_.insert_or_assign(toolID, wait);
    QPointer<WorkspaceActivityModel> self(this);
    wait.whenFinished([self, wait, toolID, launchID] {
        if (!self || wait.isCancelled()) return;
        auto found = self->toolLaunches_.find(toolID);
        if (found == self->toolLaunches_.end() || found->second.id != launchID) return;
        // Erased before the table changes, so listeners to the signal already see the lower
        // pendingResetCount.
        self->resetTasks_.erase(toolID);
        auto launches = self->toolLaunches_;
        launches.erase(toolID);
        self->setToolLaunches(std::move(launches));
    });
}

void WorkspaceActivityModel::cancelReset(const Uuid& toolID)
{
    auto found = resetTasks_.find(toolID);
    if (found == resetTasks_.end()) return;
    // The handle is copied out because erasing the entry destroys the stored one, and the map is
    // already up to date when the cancellation takes effect.
    Task task = found->second;
    resetTasks_.erase(found);
    task.cancel();
}

std::optional<WorkspaceStatusRunningTask> WorkspaceActivityModel::runningTask(
    const std::optional<WorktreeSnapshot>& worktree) const
{
    if (!worktree) return std::nullopt;
    auto run = dockStatus_.commandRunner().latestRunningRun(worktree->path);
    if (!run || !run->startedAt) return std::nullopt;
    return WorkspaceStatusRunningTask{run->commandName, lastPathComponent(worktree->path),
                                      std::chrono::time_point_cast<Date::duration>(*run->startedAt)};
}

} // namespace tandril
