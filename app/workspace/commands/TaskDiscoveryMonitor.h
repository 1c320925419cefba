#pragma once

// Keeps the discovered tasks of the window's selected worktree current: discovers them off the
// main thread, publishes them with the path of the worktree they belong to, and watches the
// worktree folder and its task files so that a change leads to a new discovery 250 ms after
// the last event. Main thread only; late results of an earlier selection are dropped.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/workspace/commands/TaskDefinitionFileWatcher.h"
#include "core/DiscoveredTask.h"
#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"
#include "services/tasks/TaskDiscoveryService.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class TaskDiscoveryMonitor : public QObject {
    Q_OBJECT

public:
    // Blocking, run on the worker pool; absent only when stopped (the data client's discoverTasks).
    using DiscoverOperation = std::function<std::optional<TaskDiscoveryService::Discovery>(
        const Repository&, const std::string& worktreePath, std::stop_token)>;

    static constexpr std::chrono::milliseconds refreshDelay{250};

    TaskDiscoveryMonitor(DiscoverOperation discoverTasks, TaskDefinitionFileWatcher::Factory makeWatcher,
                         std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    ~TaskDiscoveryMonitor() override;

    const std::vector<DiscoveredTask>& tasks() const { return tasks_; }
    // The path of the worktree the tasks belong to; none before the first discovery, after a
    // change of worktree and after stop().
    const std::optional<std::string>& resolvedWorktreeID() const { return resolvedWorktreeID_; }

    void update(const std::optional<Repository>& repository, const std::optional<WorktreeSnapshot>& worktree);
    void refresh();
    void stop();

    // Inspection.
    const std::vector<std::string>& fileNames() const { return fileNames_; }
    bool hasWatcher() const { return watcher_ != nullptr; }
    bool isDiscovering() const { return discoveryTask_.has_value(); }
    bool hasPendingRefresh() const { return debounceTask_.has_value(); }

signals:
    void tasksChanged();
    void resolvedWorktreeIDChanged();

private:
    void setTasks(std::vector<DiscoveredTask> tasks);
    void setResolvedWorktreeID(std::optional<std::string> path);
    void cancelDebounce();
    void cancelDiscovery();
    void rebuildWatcher();
    void fileChanged();
    void apply(const Uuid& repositoryID, const std::string& path,
               const std::optional<TaskDiscoveryService::Discovery>& result);

    DiscoverOperation discoverTasks_;
    TaskDefinitionFileWatcher::Factory makeWatcher_;
    std::shared_ptr<Scheduler> scheduler_;
    std::vector<DiscoveredTask> tasks_;
    std::optional<std::string> resolvedWorktreeID_;
    std::vector<std::string> fileNames_;
    std::unique_ptr<TaskDefinitionFileWatcher> watcher_;
    std::optional<Task> debounceTask_;
    std::optional<Task> discoveryTask_;
    std::optional<Repository> repository_;
    std::optional<WorktreeSnapshot> worktree_;
};

} // namespace tandril
