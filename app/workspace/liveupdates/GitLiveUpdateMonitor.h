#pragma once

// Keeps the worktree snapshots current while the workspace window can be seen: one watcher
// over the git metadata of every repository, each reported path judged per repository, the
// judgements collected per repository during one 350 ms window (not restarted by later
// changes), and each repository then handed to the handler with its changed paths (absent: a
// full refresh), one repository after the other. Nothing polls git on a timer.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/workspace/liveupdates/FileWatcher.h"

#include "core/Repository.h"
#include "core/Uuid.h"
#include "platform/Logger.h"
#include "core/ChangedPaths.h"
#include "services/git/GitObservationPaths.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandril {

struct LiveServices;

class GitLiveUpdateMonitor : public QObject {
    Q_OBJECT

public:
    using ChangedPaths = tandril::ChangedPaths;
    // Runs on the main thread; the returned task ends when the report has been handled.
    using Handler = std::function<Task(const Repository&, const ChangedPaths&)>;
    // Blocking; run on the worker pool.
    using ObservationPathsOperation = std::function<GitObservationPaths(const Repository&, std::stop_token)>;

    static constexpr std::chrono::milliseconds collectionWindow{350};
    static constexpr std::chrono::milliseconds watcherLatency{300};
    static constexpr std::size_t maximumChangedPaths = 512;
    static constexpr std::size_t concurrentLayoutResolutions = 4;
    // How long a replaced watcher keeps delivering after its successor watches: its latency,
    // and room for a busy machine.
    static constexpr std::chrono::milliseconds retiredWatcherGrace{1000};

    GitLiveUpdateMonitor(ObservationPathsOperation observationPaths, FileWatcherFactory makeWatcher,
                         std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    // The services' git service, watchers and timers.
    explicit GitLiveUpdateMonitor(const LiveServices& services, QObject* parent = nullptr);
    ~GitLiveUpdateMonitor() override;

    void update(std::vector<Repository> repositories, bool isVisible, Handler onChange);
    void rebuildWatcherIfNeeded();
    void stop();

    // Inspection.
    bool isReady() const { return isReady_; }
    // A watcher that watches (one still starting does not count).
    bool hasWatcher() const { return watcher_ != nullptr; }
    std::size_t layoutCount() const { return layouts_.size(); }
    const std::vector<Repository>& repositories() const { return repositories_; }

private:
    struct PendingChange {
        std::set<std::string> paths;
        bool needsReconciliation = false;
        bool reloadLayout = false;
    };
    using Batch = std::unordered_map<Uuid, PendingChange>;

    void stopObserving();
    using PathList = std::shared_ptr<const std::vector<std::string>>;
    // A layout with its watched paths, both worked out off the main thread.
    struct ResolvedLayout {
        GitObservationPaths layout;
        PathList watchedPaths;
    };

    // Starts a watcher over `scope`. The current watcher keeps watching until the new one does
    // (a failed start leaves it in place); `then` runs once the new one watches, has failed, or
    // a newer one watches first, and `abandoned` instead when a reset comes before.
    void startWatcher(FileWatchScope scope, const Uuid& generation, std::function<void()> then = {},
                      std::function<void()> abandoned = {});
    void watcherStarted(std::uint64_t start, std::exception_ptr error);
    // Gathers every repository's paths on the worker pool, then starts the watcher over them
    // and calls `then` once it watches or has failed (unless a reset came first: then `abandoned`).
    void startWatcherOverAllPaths(const Uuid& generation, std::function<void()> then, std::function<void()> abandoned);
    static ResolvedLayout resolveLayout(const ObservationPathsOperation& operation, const Repository& repository,
                                        std::stop_token stop);
    void storeLayout(const Uuid& repositoryID, ResolvedLayout resolved);
    void handleChanges(const std::vector<FileSystemChange>& changes);
    void enqueueChange(const Uuid& repositoryID, const ChangedPaths& paths, bool reloadLayout);
    void scheduleFlushIfNeeded();
    void flushPendingChanges(const Uuid& generation);

    void resolveLayouts(std::vector<Repository> repositories, Uuid generation, bool wasObserved, Task setup);
    void finishSetup(const std::vector<Repository>& repositories, bool wasObserved);
    void deliverEntry(std::vector<Repository> repositories, std::shared_ptr<Batch> batch, std::size_t index,
                      Uuid generation, Task refresh);
    void reportEntry(std::vector<Repository> repositories, std::shared_ptr<Batch> batch, std::size_t index,
                     Uuid generation, Task refresh);
    void endRefresh(const Uuid& generation);

    ObservationPathsOperation observationPaths_;
    FileWatcherFactory makeWatcher_;
    std::shared_ptr<Scheduler> scheduler_;

    std::vector<Repository> repositories_;
    std::vector<Repository> accessingRepositories_;
    std::unordered_map<Uuid, GitObservationPaths> layouts_;
    std::unordered_map<Uuid, PathList> watchedPathsByRepository_;
    std::unique_ptr<FileWatcher> watcher_;
    // Watchers asked for that do not watch yet, by the order in which they were asked for.
    struct StartingWatcher {
        std::unique_ptr<FileWatcher> watcher;
        std::function<void()> then;
        std::function<void()> abandoned;
    };
    std::map<std::uint64_t, StartingWatcher> startingWatchers_;
    std::uint64_t watcherStarts_ = 0;
    // Watchers replaced by one that watches, kept for a latency longer: a batch they collected
    // before the switch still arrives.
    struct RetiringWatcher {
        std::unique_ptr<FileWatcher> watcher;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<RetiringWatcher> retiringWatchers_;
    void retire(std::unique_ptr<FileWatcher> watcher);
    void cancelRetiredWatchers(bool all);
    std::optional<Task> setupTask_;
    std::optional<Task> refreshTask_;
    std::optional<Task> debounceTask_;
    Batch pending_;
    Handler onChange_;
    Uuid generation_;
    bool isVisible_ = false;
    bool isReady_ = false;
    bool hasObserved_ = false;
    Logger logger_;
};

} // namespace tandril
