/*
 * Keeps a list of discovered tasks current for one repository and worktree. A new target or a
 * settled file change leads to refresh, which renews the watcher and starts a discovery in the
 * background; apply then publishes the result. When a discovery names other files than those
 * watched, another round runs before anything is published. Results and callbacks can arrive after
 * the target has changed or the monitor is gone, so they check for cancellation, a live monitor
 * and a matching target first.
 */
#include "app/workspace/commands/TaskDiscoveryMonitor.h"

#include "app/concurrency/Background.h"

#include <QPointer>

namespace tandril {

TaskDiscoveryMonitor::TaskDiscoveryMonitor(DiscoverOperation discoverTasks, TaskDefinitionFileWatcher::Factory makeWatcher,
                                           std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), discoverTasks_(std::move(discoverTasks)), makeWatcher_(std::move(makeWatcher)),
      scheduler_(std::move(scheduler)), fileNames_(TaskDiscoveryService::defaultFileNames())
{
}

TaskDiscoveryMonitor::~TaskDiscoveryMonitor()
{
    cancelDebounce();
    cancelDiscovery();
    watcher_.reset();
}

void TaskDiscoveryMonitor::setTasks(std::vector<DiscoveredTask> tasks)
{
    // An equal list emits nothing, so a refresh that finds the same tasks stays silent to
    // listeners.
    if (tasks == tasks_) return;
    tasks_ = std::move(tasks);
    emit tasksChanged();
}

void TaskDiscoveryMonitor::setResolvedWorktreeID(std::optional<std::string> path)
{
    if (path == resolvedWorktreeID_) return;
    resolvedWorktreeID_ = std::move(path);
    emit resolvedWorktreeIDChanged();
}

void TaskDiscoveryMonitor::cancelDebounce()
{
    if (!debounceTask_) return;
    // The member is emptied before the cancel, so a callback run by the cancel already finds no
    // wait recorded here.
    auto task = *debounceTask_;
    debounceTask_.reset();
    task.cancel();
}

void TaskDiscoveryMonitor::cancelDiscovery()
{
    if (!discoveryTask_) return;
    auto task = *discoveryTask_;
    discoveryTask_.reset();
    task.cancel();
}

void TaskDiscoveryMonitor::update(const std::optional<Repository>& repository,
                                  const std::optional<WorktreeSnapshot>& worktree)
{
    if (!repository || !worktree) {
        stop();
        return;
    }
    const bool sameRepository = repository_ && repository_->id == repository->id;
    const bool sameWorktree = sameRepository && worktree_ && worktree_->path == worktree->path;
    repository_ = repository;
    worktree_ = worktree;
    if (sameWorktree) {
        refresh();
        return;
    }
    // Stays empty until apply sets the new path, which tells listeners that the tasks held now are
    // not yet this worktree's.
    setResolvedWorktreeID(std::nullopt);
    cancelDebounce();
    cancelDiscovery();
    // Within one repository the previous tasks stay until the new ones arrive.
    if (!sameRepository) setTasks({});
    fileNames_ = TaskDiscoveryService::defaultFileNames();
    refresh();
}

void TaskDiscoveryMonitor::refresh()
{
    if (!repository_ || !worktree_) {
        cancelDiscovery();
        setTasks({});
        return;
    }
    if (discoveryTask_) discoveryTask_->cancel();
    // Watching starts before the discovery does, so a file changed while the discovery runs still
    // leads to another refresh.
    rebuildWatcher();
    const auto repository = *repository_;
    const auto path = worktree_->path;
    Task task;
    // The member, the background work and the completion share this task, so cancelling it through
    // the member makes the completion below drop its result.
    discoveryTask_ = task;
    QPointer<TaskDiscoveryMonitor> guard(this);
    runInBackground<std::optional<TaskDiscoveryService::Discovery>>(
        this,
        [discover = discoverTasks_, repository, path](std::stop_token stop) { return discover(repository, path, stop); },
        [guard, task, id = repository.id, path](Outcome<std::optional<TaskDiscoveryService::Discovery>> outcome) {
            if (task.isCancelled() || !guard) return;
            // A run that failed and one that found no discovery both reach apply as an empty
            // result.
            guard->apply(id, path, outcome.value.value_or(std::nullopt));
        },
        WorkPriority::utility, task);
}

void TaskDiscoveryMonitor::apply(const Uuid& repositoryID, const std::string& path,
                                 const std::optional<TaskDiscoveryService::Discovery>& result)
{
    if (!repository_ || repository_->id != repositoryID || !worktree_ || worktree_->path != path) return;
    // For example, with A watched and a result naming A and B, this round only starts watching
    // both; the next result names A and B again, matches, and is published.
    if (result && result->fileNames != fileNames_) {
        // Watch the new names first; the next discovery publishes.
        fileNames_ = result->fileNames;
        refresh();
        return;
    }
    // An empty result clears the list yet still marks the worktree as resolved. The tasks go
    // first, so a listener to the resolved path already sees the tasks that belong to it.
    setTasks(result ? result->tasks : std::vector<DiscoveredTask>{});
    setResolvedWorktreeID(path);
    discoveryTask_.reset();
}

void TaskDiscoveryMonitor::rebuildWatcher()
{
    if (!repository_ || !worktree_) {
        watcher_.reset();
        return;
    }
    QPointer<TaskDiscoveryMonitor> guard(this);
    auto next = makeWatcher_(worktree_->path, fileNames_, *repository_, [guard] {
        // The handler runs on the watcher's queue, so the monitor is looked at only after the hop
        // to the main thread.
        detail::postToMainThread([guard] {
            if (guard) guard->fileChanged();
        });
    });
    // The old watcher goes only once the new one watches.
    watcher_ = std::move(next);
}

void TaskDiscoveryMonitor::fileChanged()
{
    // Each change restarts the wait, so a burst of changes closer together than refreshDelay ends
    // in one refresh.
    cancelDebounce();
    auto wait = scheduler_->sleep(refreshDelay);
    QPointer<TaskDiscoveryMonitor> guard(this);
    debounceTask_ = wait;
    wait.whenFinished([guard, wait] {
        if (wait.isCancelled() || !guard) return;
        guard->debounceTask_.reset();
        guard->refresh();
    });
}

void TaskDiscoveryMonitor::stop()
{
    setResolvedWorktreeID(std::nullopt);
    cancelDebounce();
    cancelDiscovery();
    watcher_.reset();
    // With no repository recorded, the next update counts even the same one as new and empties the
    // tasks before discovering again.
    repository_.reset();
    worktree_.reset();
    fileNames_ = TaskDiscoveryService::defaultFileNames();
}

} // namespace tandril
