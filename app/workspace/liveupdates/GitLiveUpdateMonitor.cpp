/*
 * Turns file-system events under the repositories' git metadata into change reports, one
 * repository after another. update() starts a provisional watcher over fallback paths, resolves
 * the layouts on the worker pool, then replaces that watcher with one over the layouts' paths.
 * Event batches are posted to the main thread, judged against the layouts and merged in pending_,
 * which is handed to the handler once the collection window has passed. No lock guards this state;
 * instead a reset draws a new generation id, and callbacks holding an old one drop out. Events may
 * arrive before setup ends, but isReady_ holds back their delivery until then.
 */
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"

#include "app/concurrency/Background.h"
#include "app/workspace/LiveServices.h"

#include "core/PathForm.h"

#include <QPointer>
#include <QTimer>

#include <unordered_set>
#include <utility>

namespace tandril {

namespace {

// A repository without a layout is watched through its git common directory alone; one whose
// primary worktree is that directory has no such path and waits for its layout.
std::vector<std::string> fallbackPaths(const Repository& repository)
{
    const auto& location = repository.location;
    // An absent primary worktree path counts as different, so the common directory is still
    // watched.
    if (location.primaryWorktreePath && *location.primaryWorktreePath == location.gitCommonDirectoryPath) {
        return {};
    }
    return {location.gitCommonDirectoryPath};
}

} // namespace

GitLiveUpdateMonitor::GitLiveUpdateMonitor(ObservationPathsOperation observationPaths, FileWatcherFactory makeWatcher,
                                           std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), observationPaths_(std::move(observationPaths)), makeWatcher_(std::move(makeWatcher)),
      scheduler_(std::move(scheduler)), generation_(Uuid::random()),
      logger_(LogSubsystem::application, "GitLiveUpdates")
{
}

// The operation holds its own copy of the git handle, not the services reference, because it runs
// long after this constructor has returned.
GitLiveUpdateMonitor::GitLiveUpdateMonitor(const LiveServices& services, QObject* parent)
    : GitLiveUpdateMonitor(
          [git = services.git](const Repository& repository, std::stop_token stop) {
              return git->observationPaths(repository, stop);
          },
          services.makeWatcher, services.scheduler, parent)
{
}

// Resets while the members still exist, so that tasks waiting on a starting watcher are finished
// and security-scoped access is given back.
GitLiveUpdateMonitor::~GitLiveUpdateMonitor()
{
    stopObserving();
}

void GitLiveUpdateMonitor::update(std::vector<Repository> repositories, bool isVisible, Handler onChange)
{
    // Replaced even when nothing else changed. A refresh already under way reads onChange_ afresh
    // for each entry, so its remaining reports go to the new handler.
    onChange_ = std::move(onChange);
    // Compared as sets, so order and repeats do not matter: [B, A] after [A, B] with the same
    // visibility keeps the watcher and the layouts, and only the stored order changes.
    const std::unordered_set<Repository> newSet(repositories.begin(), repositories.end());
    const std::unordered_set<Repository> oldSet(repositories_.begin(), repositories_.end());
    if (newSet == oldSet && isVisible == isVisible_) {
        repositories_ = std::move(repositories);
        return;
    }
    stopObserving();
    repositories_ = std::move(repositories);
    isVisible_ = isVisible;
    if (!isVisible_ || repositories_.empty()) {
        return;
    }
    // False only for the first observation that really starts. stop() leaves the flag set, so
    // observing again after a stop ends in full refreshes.
    const bool wasObserved = std::exchange(hasObserved_, true);
    for (const auto& repository : repositories_) {
        // Only repositories whose access was granted are remembered, which keeps the start and
        // stop calls paired. This comes before any watcher or git call that may need the access.
        if (repository.startAccessingSecurityScopedResource()) {
            accessingRepositories_.push_back(repository);
        }
    }
    // Read after stopObserving(), which has just replaced it.
    const auto generation = generation_;
    FileWatchScope provisional;
    for (const auto& repository : repositories_) {
        for (auto& path : fallbackPaths(repository)) {
            provisional.roots.insert(std::move(path));
        }
    }
    // Setup does not wait for this watcher, so no callbacks are passed. What it reports is kept in
    // pending_ until finishSetup() opens delivery.
    startWatcher(std::move(provisional), generation);
    Task setup;
    setupTask_ = setup;
    resolveLayouts(repositories_, generation, wasObserved, setup);
}

void GitLiveUpdateMonitor::stopObserving()
{
    // Changed first, so that anything set off by the cancellations below already counts as
    // outdated.
    generation_ = Uuid::random();
    for (auto* task : {&setupTask_, &refreshTask_, &debounceTask_}) {
        if (*task) {
            (*task)->cancel();
            task->reset();
        }
    }
    if (watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
    // The map is emptied before the callbacks run, so none of them can disturb the iteration.
    for (auto& [start, starting] : std::exchange(startingWatchers_, {})) {
        starting.watcher->cancel();
        // Ends the setup or refresh task that waits for this watcher; without it that task would
        // never finish. The provisional watcher has no such callback.
        if (starting.abandoned) starting.abandoned();
    }
    cancelRetiredWatchers(true);
    pending_.clear();
    layouts_.clear();
    watchedPathsByRepository_.clear();
    isReady_ = false;
    // Access is given back only after the watchers that may rely on it have been cancelled.
    for (const auto& repository : accessingRepositories_) {
        repository.stopAccessingSecurityScopedResource();
    }
    accessingRepositories_.clear();
}

// Clearing isVisible_ makes the next visible update() start over, even with the same repositories.
void GitLiveUpdateMonitor::stop()
{
    stopObserving();
    repositories_.clear();
    isVisible_ = false;
    onChange_ = {};
}

void GitLiveUpdateMonitor::rebuildWatcherIfNeeded()
{
    if (!isVisible_ || !onChange_) {
        return;
    }
    // A watcher still starting is not wanting yet; one that failed to start left none.
    const bool wanting = (watcher_ ? watcher_->hasUnavailablePaths() : startingWatchers_.empty()) ||
                         layouts_.size() != repositories_.size();
    // For example, one failed resolution among three repositories leaves two layouts, which asks
    // for a rebuild even when the watcher itself is well.
    if (!wanting) {
        return;
    }
    // Clearing the flag makes update() take its full path: reset, access, watcher, setup.
    isVisible_ = false;
    auto repositories = repositories_;
    auto handler = onChange_;
    // With repositories present, hasObserved_ is already set by now, so the rebuild reports a full
    // refresh for each and covers what went unseen.
    update(std::move(repositories), true, std::move(handler));
}

void GitLiveUpdateMonitor::resolveLayouts(std::vector<Repository> repositories, Uuid generation, bool wasObserved,
                                          Task setup)
{
    // Each resolution asks git once per worktree: a few repositories at a time keep a large
    // workspace's start short. The layouts end up the same as one after the other.
    struct Run {
        std::vector<Repository> repositories;
        // Index of the first repository not yet handed to a worker. Moving it to the end stops
        // further starts.
        std::size_t next = 0;
        std::size_t running = 0;
    };
    auto run = std::make_shared<Run>(Run{std::move(repositories)});
    // Keeps at most four resolutions running. With seven repositories the first call starts 0 to
    // 3, and each delivery then frees a slot and calls again, which starts 4, 5 and 6. The
    // function refers to itself weakly, since a strong capture would be a cycle that never frees
    // it; the pending deliveries hold it strongly and so keep it alive between calls.
    auto startNext = std::make_shared<std::function<void()>>();
    *startNext = [this, run, generation, wasObserved, setup, weakNext = std::weak_ptr(startNext)] {
        auto next = weakNext.lock();
        while (run->running < concurrentLayoutResolutions && run->next < run->repositories.size()) {
            const Repository repository = run->repositories[run->next++];
            ++run->running;
            // The stop token is the setup task's, not the one passed in, so cancelling the setup
            // reaches the git call.
            std::function<ResolvedLayout(std::stop_token)> work = [operation = observationPaths_, repository,
                                                                   stop = setup.stopToken()](std::stop_token) {
                return resolveLayout(operation, repository, stop);
            };
            std::function<void(Outcome<ResolvedLayout>)> deliver = [this, run, repository, generation, setup,
                                                                    next](Outcome<ResolvedLayout> outcome) {
                // Counted down before the staleness check, so that the last outdated delivery can
                // tell that it is the last and finish the task.
                --run->running;
                if (generation != generation_ || setup.isCancelled()) {
                    if (run->running == 0) setup.finish();
                    run->next = run->repositories.size();
                    return;
                }
                if (outcome.succeeded()) {
                    // Layouts arrive in the order they finish, but are stored by id, so that order
                    // leaves no trace.
                    storeLayout(repository.id, std::move(*outcome.value));
                } else {
                    // The repository keeps its fallback path.
                    logger_.error("Cannot resolve Git watch paths: " + describeError(outcome.error));
                }
                (*next)();
            };
            runInBackground(this, std::move(work), std::move(deliver));
        }
        // True once the last delivery is in and nothing is left to start.
        if (run->running == 0 && run->next >= run->repositories.size()) {
            if (generation != generation_ || setup.isCancelled()) {
                setup.finish();
                return;
            }
            // Setup ends only when the full watcher watches or has failed, so the first reports do
            // not precede the wider coverage. After a failure it still ends, with whatever watcher
            // is in place.
            startWatcherOverAllPaths(
                generation,
                [this, run, wasObserved, setup] {
                    if (!setup.isCancelled()) finishSetup(run->repositories, wasObserved);
                    setup.finish();
                },
                [setup] { setup.finish(); });
        }
    };
    (*startNext)();
}

void GitLiveUpdateMonitor::finishSetup(const std::vector<Repository>& repositories, bool wasObserved)
{
    isReady_ = true;
    setupTask_.reset();
    // A first start only announces every repository; a later one refreshes each in full,
    // since changes made while nothing was watched were missed.
    for (const auto& repository : repositories) {
        // An empty set still creates a pending entry, which is how a first start calls the handler
        // with no paths. It does not weaken an entry that events have already marked for a full
        // refresh.
        enqueueChange(repository.id, wasObserved ? ChangedPaths::everything() : ChangedPaths(std::set<std::string>{}), false);
    }
    scheduleFlushIfNeeded();
}

GitLiveUpdateMonitor::ResolvedLayout GitLiveUpdateMonitor::resolveLayout(const ObservationPathsOperation& operation,
                                                                        const Repository& repository, std::stop_token stop)
{
    ResolvedLayout resolved{operation(repository, stop), nullptr};
    // Filled in second because it derives from the layout. The list is immutable and shared, so a
    // worker can later read it without a copy or a lock.
    resolved.watchedPaths = std::make_shared<const std::vector<std::string>>(resolved.layout.watchedPaths());
    return resolved;
}

// Both maps must change together: handleChanges() judges events by the layout, while
// startWatcherOverAllPaths() chooses what to watch from the list.
void GitLiveUpdateMonitor::storeLayout(const Uuid& repositoryID, ResolvedLayout resolved)
{
    layouts_.insert_or_assign(repositoryID, std::move(resolved.layout));
    watchedPathsByRepository_.insert_or_assign(repositoryID, std::move(resolved.watchedPaths));
}

void GitLiveUpdateMonitor::startWatcherOverAllPaths(const Uuid& generation, std::function<void()> then,
                                                    std::function<void()> abandoned)
{
    // A large workspace watches thousands of paths: the set is built on the worker pool, from
    // lists shared with it, so that the main thread copies none of them.
    std::vector<PathList> lists;
    lists.reserve(repositories_.size());
    for (const auto& repository : repositories_) {
        if (auto found = watchedPathsByRepository_.find(repository.id); found != watchedPathsByRepository_.end()) {
            lists.push_back(found->second);
        } else {
            // The repository keeps its fallback path.
            lists.push_back(std::make_shared<const std::vector<std::string>>(fallbackPaths(repository)));
        }
    }
    std::function<FileWatchScope(std::stop_token)> work = [lists = std::move(lists)](std::stop_token) {
        FileWatchScope scope;
        // Paths that several repositories have in common end up as one root.
        for (const auto& list : lists) scope.roots.insert(list->begin(), list->end());
        return scope;
    };
    std::function<void(Outcome<FileWatchScope>)> deliver = [this, generation, then = std::move(then),
                                                            abandoned = std::move(abandoned)](Outcome<FileWatchScope> outcome) {
        // A reset came while the set was being built. Running `then` here would continue an
        // outdated setup or refresh.
        if (generation != generation_) {
            abandoned();
            return;
        }
        if (!outcome.succeeded()) {
            logger_.error("Cannot start Git monitoring: " + describeError(outcome.error));
            // Failure continues as well, since the waiting setup or refresh can go on with the
            // current watcher.
            then();
            return;
        }
        startWatcher(std::move(*outcome.value), generation, std::move(then), std::move(abandoned));
    };
    // Ahead of queued git work: the setup and the refreshes after it wait for this.
    runInBackground(this, std::move(work), std::move(deliver), WorkPriority::userInitiated);
}

void GitLiveUpdateMonitor::startWatcher(FileWatchScope scope, const Uuid& generation, std::function<void()> then,
                                        std::function<void()> abandoned)
{
    QPointer<GitLiveUpdateMonitor> self(this);
    FileWatcherCallback callback = [self, generation](const std::vector<FileSystemChange>& changes) {
        // On the watcher's thread: only hand the batch to the main thread.
        detail::postToMainThread([self, generation, changes] {
            // Checked on the main thread, where the monitor's state is used. A retired watcher of
            // the same observation still carries the current generation, so its last batches are
            // accepted; those from before a reset are not.
            if (self && self->generation_ == generation) {
                self->handleChanges(changes);
            }
        });
    };
    // Numbers grow with each request, which lets watcherStarted() tell older watchers from newer
    // ones.
    const std::uint64_t start = ++watcherStarts_;
    FileWatcherStarted started = [self, generation, start](std::exception_ptr error) {
        // Posting also settles the order: a watcher may report from its own thread before
        // makeWatcher_ has returned, yet its entry is in startingWatchers_ by the time
        // watcherStarted() looks for it.
        detail::postToMainThread([self, generation, start, error] {
            if (self && self->generation_ == generation) {
                self->watcherStarted(start, error);
            }
        });
    };
    std::unique_ptr<FileWatcher> watcher;
    try {
        watcher = makeWatcher_(std::move(scope), watcherLatency, std::move(callback), std::move(started));
    } catch (...) {
        // The previous watcher, if any, keeps running.
        logger_.error("Cannot start Git monitoring: " + describeError(std::current_exception()));
        if (then) then();
        return;
    }
    startingWatchers_.emplace(start, StartingWatcher{std::move(watcher), std::move(then), std::move(abandoned)});
}

void GitLiveUpdateMonitor::watcherStarted(std::uint64_t start, std::exception_ptr error)
{
    auto found = startingWatchers_.find(start);
    if (found == startingWatchers_.end()) {
        return; // a newer one watched first
    }
    // Taken out of the map before any callback runs, because `then` may start another watcher and
    // change the map.
    StartingWatcher starting = std::move(found->second);
    startingWatchers_.erase(found);
    if (error) {
        // The previous watcher, if any, keeps running.
        logger_.error("Cannot start Git monitoring: " + describeError(error));
        starting.watcher->cancel();
        if (starting.then) starting.then();
        return;
    }
    // Only now is the previous one let go: until this one watched, it saw the changes.
    if (watcher_) {
        retire(std::move(watcher_));
    }
    watcher_ = std::move(starting.watcher);
    std::vector<StartingWatcher> older;
    // The map is ordered by request, so the older ones are at the front. If request 2 watches
    // before request 1, request 1 is dropped here and can no longer replace it. They are collected
    // first because their callbacks may change the map.
    for (auto it = startingWatchers_.begin(); it != startingWatchers_.end() && it->first < start;) {
        older.push_back(std::move(it->second));
        it = startingWatchers_.erase(it);
    }
    for (auto& superseded : older) {
        superseded.watcher->cancel();
        if (superseded.then) superseded.then();
    }
    if (starting.then) starting.then();
}

void GitLiveUpdateMonitor::retire(std::unique_ptr<FileWatcher> watcher)
{
    retiringWatchers_.push_back({std::move(watcher), std::chrono::steady_clock::now() + retiredWatcherGrace});
    // Tied to this object, so the timer does not fire once the monitor is gone.
    QTimer::singleShot(retiredWatcherGrace, this, [this] { cancelRetiredWatchers(false); });
}

void GitLiveUpdateMonitor::cancelRetiredWatchers(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(retiringWatchers_, [&](RetiringWatcher& retiring) {
        // Each watcher has its own deadline. With one retired at 0 ms and another at 400 ms, the
        // timer at 1000 ms cancels the first and leaves the second until 1400 ms. A reset passes
        // `all` and waits for none.
        if (!all && retiring.until > now) return false;
        retiring.watcher->cancel();
        return true;
    });
}

void GitLiveUpdateMonitor::handleChanges(const std::vector<FileSystemChange>& changes)
{
    for (const auto& repository : repositories_) {
        auto layout = layouts_.find(repository.id);
        if (layout == layouts_.end()) {
            const auto root = canonicalPath(repository.location.gitCommonDirectoryPath);
            for (const auto& change : changes) {
                // Without a layout an event cannot be assigned to a worktree, so one hit under the
                // common directory, or a rescan request wherever it points, asks for a full
                // refresh and another try at the layout.
                if (change.mustRescan || pathLiesWithin(change.path, root)) {
                    enqueueChange(repository.id, ChangedPaths::everything(), true);
                    break;
                }
            }
            continue;
        }
        std::vector<FileSystemChange> kept;
        bool mustRescan = false;
        for (const auto& change : changes) {
            // Judged separately for each repository, so one change can count for several of them.
            if (layout->second.isRelevant(change)) {
                kept.push_back(change);
                mustRescan |= change.mustRescan;
            }
        }
        if (kept.empty()) {
            continue;
        }
        // A rescan means single events may be missing, a worktree registration among them, so the
        // layout is read again too.
        const bool reload = layout->second.touchesWorktreeRegistrations(kept) || mustRescan;
        enqueueChange(repository.id, layout->second.affectedWorktreePaths(kept), reload);
    }
    scheduleFlushIfNeeded();
}

void GitLiveUpdateMonitor::enqueueChange(const Uuid& repositoryID, const ChangedPaths& paths, bool reloadLayout)
{
    auto& entry = pending_[repositoryID];
    // A full refresh absorbs single paths: those collected are dropped, and later ones are ignored
    // until the entry has been delivered.
    if (paths.isEverything()) {
        entry.paths.clear();
        entry.needsReconciliation = true;
    } else if (!entry.needsReconciliation) {
        entry.paths.insert(paths.paths().begin(), paths.paths().end());
        // 512 distinct paths are still reported one by one; the 513th turns the entry into a full
        // refresh and bounds its memory.
        if (entry.paths.size() > maximumChangedPaths) {
            entry.paths.clear();
            entry.needsReconciliation = true;
        }
    }
    // Once asked for, a reload stays asked for, whatever later changes say.
    entry.reloadLayout = entry.reloadLayout || reloadLayout;
}

void GitLiveUpdateMonitor::scheduleFlushIfNeeded()
{
    // A running window is not restarted, and changes arriving during a refresh stay in pending_
    // until endRefresh() calls here again.
    if (!isReady_ || pending_.empty() || debounceTask_ || refreshTask_) {
        return;
    }
    const auto generation = generation_;
    auto sleep = scheduler_->sleep(collectionWindow);
    debounceTask_ = sleep;
    QPointer<GitLiveUpdateMonitor> self(this);
    sleep.whenFinished([self, generation, stop = sleep.stopToken()] {
        if (stop.stop_requested() || !self || self->generation_ != generation) {
            return;
        }
        // Cleared before flushing; left set, it would block every later window.
        self->debounceTask_.reset();
        self->flushPendingChanges(generation);
    });
}

void GitLiveUpdateMonitor::flushPendingChanges(const Uuid& generation)
{
    // Leaves an empty pending_ behind, so changes that arrive during delivery collect for the next
    // round.
    auto batch = std::make_shared<Batch>(std::exchange(pending_, {}));
    Task refresh;
    // Set before delivery starts: when no entry matches a repository, deliverEntry() ends the
    // refresh at once, and endRefresh() must have the task to clear.
    refreshTask_ = refresh;
    deliverEntry(repositories_, std::move(batch), 0, generation, refresh);
}

void GitLiveUpdateMonitor::deliverEntry(std::vector<Repository> repositories, std::shared_ptr<Batch> batch,
                                        std::size_t index, Uuid generation, Task refresh)
{
    // Entries of repositories that left the list are dropped.
    while (index < repositories.size() && !batch->contains(repositories[index].id)) {
        ++index;
    }
    if (index == repositories.size()) {
        refresh.finish();
        endRefresh(generation);
        return;
    }
    if (generation != generation_ || refresh.isCancelled()) {
        refresh.finish();
        return;
    }
    const auto repository = repositories[index];
    // Only entries that ask for a reload pay for a git call and a new watcher; the others are
    // reported straight away.
    if (!batch->at(repository.id).reloadLayout) {
        reportEntry(std::move(repositories), std::move(batch), index, generation, refresh);
        return;
    }
    std::function<ResolvedLayout(std::stop_token)> work = [operation = observationPaths_, repository,
                                                           stop = refresh.stopToken()](std::stop_token) {
        return resolveLayout(operation, repository, stop);
    };
    std::function<void(Outcome<ResolvedLayout>)> deliver =
        [this, repositories = std::move(repositories), batch = std::move(batch), index, generation,
         refresh](Outcome<ResolvedLayout> outcome) mutable {
            if (outcome.succeeded()) {
                if (generation != generation_ || refresh.isCancelled()) {
                    refresh.finish();
                    return;
                }
                storeLayout(repositories[index].id, std::move(*outcome.value));
                // Covers worktrees registered or removed since.
                auto shared = std::make_shared<std::tuple<std::vector<Repository>, std::shared_ptr<Batch>>>(
                    std::move(repositories), std::move(batch));
                // The report waits for the new watcher, so that changes made in a newly registered
                // worktree after the handler has read it are seen.
                startWatcherOverAllPaths(
                    generation,
                    [this, shared, index, generation, refresh] {
                        // The list and the batch sit behind a shared pointer because this lambda
                        // is not mutable, yet moves them out. It must therefore run no more than
                        // once.
                        auto& [repositories, batch] = *shared;
                        reportEntry(std::move(repositories), std::move(batch), index, generation, refresh);
                    },
                    [refresh] { refresh.finish(); });
                return;
            } else {
                if (refresh.isCancelled()) {
                    refresh.finish();
                    return;
                }
                logger_.error("Cannot reconcile Git watch paths: " + describeError(outcome.error));
            }
            // After a failed resolution the earlier layout, if any, stays in use, and the change
            // is still reported.
            reportEntry(std::move(repositories), std::move(batch), index, generation, refresh);
        };
    runInBackground(this, std::move(work), std::move(deliver));
}

void GitLiveUpdateMonitor::reportEntry(std::vector<Repository> repositories, std::shared_ptr<Batch> batch,
                                       std::size_t index, Uuid generation, Task refresh)
{
    // Without a handler the entries are passed over one by one, so that the refresh still reaches
    // its end.
    if (!onChange_) {
        deliverEntry(std::move(repositories), std::move(batch), index + 1, generation, refresh);
        return;
    }
    // Both references point into containers that are moved into the continuation below, so they
    // serve only for the call to the handler.
    const auto& repository = repositories[index];
    const auto& entry = batch->at(repository.id);
    auto report = onChange_(repository, entry.needsReconciliation ? ChangedPaths::everything() : ChangedPaths(entry.paths));
    QPointer<GitLiveUpdateMonitor> self(this);
    // One report after the other: the next waits for the handler's end.
    report.whenFinished([self, repositories = std::move(repositories), batch = std::move(batch), index, generation,
                         refresh]() mutable {
        if (!self) {
            refresh.finish();
            return;
        }
        // A reset during the handler's work is noticed in deliverEntry(), which then drops the
        // remaining entries.
        self->deliverEntry(std::move(repositories), std::move(batch), index + 1, generation, refresh);
    });
}

void GitLiveUpdateMonitor::endRefresh(const Uuid& generation)
{
    // After a reset refreshTask_ may belong to a newer refresh, which must not be cleared from
    // here.
    if (generation != generation_) {
        return;
    }
    // Cleared first, as scheduleFlushIfNeeded() does nothing while a refresh is set. The call then
    // picks up changes that arrived in the meantime.
    refreshTask_.reset();
    scheduleFlushIfNeeded();
}

} // namespace tandril
