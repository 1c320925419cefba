#pragma once

// Keeps the agents' chat sessions of the workspace's worktrees current while the window can be
// seen: one watcher over the chat logs, changed paths collected, half a second of quiet so a
// burst of writes becomes one reload, then the chat index asked for the sessions of all loaded
// worktree paths with the changed files and whether a full reconciliation is due.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/workspace/liveupdates/FileWatcher.h"

#include "core/ChatSession.h"
#include "core/Uuid.h"
#include "platform/Logger.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

struct LiveServices;

class ChatLiveUpdateMonitor : public QObject {
    Q_OBJECT

public:
    using ChatTable = std::map<std::string, std::vector<ChatSession>>;
    // Blocking, run on the worker pool; neither fails.
    using LoadOperation =
        std::function<ChatTable(const std::set<std::string>& worktreePaths, const std::set<std::string>& changedPaths,
                                bool reconcile, std::stop_token)>;
    using WatchRootsOperation = std::function<FileWatchScope()>;
    using Handler = std::function<void(const ChatTable&)>;

    static constexpr std::chrono::milliseconds quietPeriod{500};
    static constexpr std::chrono::milliseconds watcherLatency{300};
    static constexpr std::size_t maximumChangedPaths = 512;

    ChatLiveUpdateMonitor(LoadOperation load, WatchRootsOperation watchRoots, std::shared_ptr<Scheduler> scheduler,
                          FileWatcherFactory makeWatcher, QObject* parent = nullptr);
    // The data client's chats and chatWatchRoots, the services' watchers and timers.
    explicit ChatLiveUpdateMonitor(const LiveServices& services, QObject* parent = nullptr);
    ~ChatLiveUpdateMonitor() override;

    void update(std::set<std::string> worktreePaths, bool isVisible, Handler onChange);
    // Starts a reconciling pass at once, replacing one in flight. Ends once that pass has loaded
    // and the watched scope held still (at once when the monitor is hidden or has no paths).
    Task reloadNow();
    void rebuildWatcherIfNeeded();
    void stop();

    // Inspection.
    bool hasWatcher() const { return watcher_ != nullptr; }
    bool isReloading() const { return task_.has_value(); }
    const FileWatchScope& watchedPaths() const { return watchedPaths_; }

private:
    void reset();
    void scheduleReload(bool immediate);
    void handleChanges(const std::vector<FileSystemChange>& changes);
    void ensureWatcher(const FileWatchScope& scope);

    // The reload task's steps.
    void sleepThen(Uuid generation, Task task, std::function<void()> next);
    void pass(Uuid generation, Task task);
    void finish(Uuid generation, Task task);
    bool isCurrent(const Uuid& generation, const Task& task) const;
    void finishReloadWaiters();

    LoadOperation load_;
    WatchRootsOperation watchRoots_;
    std::shared_ptr<Scheduler> scheduler_;
    FileWatcherFactory makeWatcher_;

    std::unique_ptr<FileWatcher> watcher_;
    FileWatchScope watchedPaths_;
    std::set<std::string> worktreePaths_;
    std::set<std::string> dirtyPaths_;
    bool needsReload_ = false;
    bool needsReconciliation_ = false;
    bool isVisible_ = false;
    Uuid generation_;
    std::optional<Task> task_;
    std::vector<Task> reloadWaiters_; // callers of reloadNow, owed the end of the current task's pass
    Handler onChange_;
    Logger logger_;
};

} // namespace tandril
