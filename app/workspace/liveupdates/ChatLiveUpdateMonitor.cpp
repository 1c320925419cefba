/*
 * Runs the chat reload as a chain of passes under a single task. A pass reads the watch roots,
 * sets up the watcher, loads the chats, hands them to the handler and reads the roots again; it
 * then ends, or waits out the quiet period and repeats if something changed meanwhile. Background
 * steps and watcher callbacks return to state that has no locks, so the members belong to the main
 * thread. Results that arrive late are recognised by a cancelled task or an outdated generation.
 */
#include "app/workspace/liveupdates/ChatLiveUpdateMonitor.h"

#include "app/concurrency/Background.h"
#include "app/workspace/LiveServices.h"

#include <QPointer>

#include <utility>

namespace tandril {

// Nothing is watched or loaded yet: the monitor starts hidden and without paths, and the first
// update sets it going.
ChatLiveUpdateMonitor::ChatLiveUpdateMonitor(LoadOperation load, WatchRootsOperation watchRoots,
                                             std::shared_ptr<Scheduler> scheduler, FileWatcherFactory makeWatcher,
                                             QObject* parent)
    : QObject(parent), load_(std::move(load)), watchRoots_(std::move(watchRoots)), scheduler_(std::move(scheduler)),
      makeWatcher_(std::move(makeWatcher)), generation_(Uuid::random()), logger_(LogSubsystem::tandril, "LiveUpdates")
{
}

ChatLiveUpdateMonitor::ChatLiveUpdateMonitor(const LiveServices& services, QObject* parent)
    : ChatLiveUpdateMonitor(services.dataClient->chats, services.dataClient->chatWatchRoots, services.scheduler,
                            services.makeWatcher, parent)
{
}

ChatLiveUpdateMonitor::~ChatLiveUpdateMonitor()
{
    stop();
}

// Ends the current task and the watching but keeps the paths, the collected changes and the reload
// flags for the next start. The generation changes first, so whatever the cancel sets off already
// counts as old.
void ChatLiveUpdateMonitor::reset()
{
    generation_ = Uuid::random();
    if (task_) {
        // Waiters end with the cancelled task, as late as its work does.
        for (const auto& waiter : std::exchange(reloadWaiters_, {})) {
            task_->whenFinished([waiter] { waiter.finish(); });
        }
        task_->cancel();
        task_.reset();
    }
    if (watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
    watchedPaths_ = {};
}

// Calling this again with the same paths and visibility only swaps the handler, as needsReload_ is
// left as it was. Paths that change during a pass start no second task: the running one sees the
// flag and goes round again.
void ChatLiveUpdateMonitor::update(std::set<std::string> worktreePaths, bool isVisible, Handler onChange)
{
    onChange_ = std::move(onChange);
    if (worktreePaths != worktreePaths_) {
        worktreePaths_ = std::move(worktreePaths);
        needsReload_ = true;
    }
    if (isVisible != isVisible_) {
        isVisible_ = isVisible;
        // Whatever changed while nobody looked was not watched: rescan fully.
        needsReload_ = true;
        needsReconciliation_ = true;
        if (!isVisible_) {
            reset();
        }
    }
    if (worktreePaths_.empty()) {
        // With no paths there is nothing to load, so the handler gets an empty table right away.
        // The flag makes the first load for later paths a full one.
        needsReconciliation_ = true;
        reset();
        if (onChange_) {
            onChange_({});
        }
        return;
    }
    scheduleReload(true);
}

Task ChatLiveUpdateMonitor::reloadNow()
{
    needsReload_ = true;
    needsReconciliation_ = true;
    if (task_ && isVisible_ && !worktreePaths_.empty()) {
        // A pass in flight read before this request and would wait a quiet period before reading
        // again: start over at once. The new pass reconciles, so no changed path is lost.
        task_->cancel();
        task_.reset();
    }
    scheduleReload(true);
    // needsReload_ is set, so a missing task means hidden or without paths. The flags stay set for
    // the next start.
    if (!task_) {
        return Task::finished();
    }
    // Not the reload task itself: that one runs on while chat files keep changing.
    Task done;
    reloadWaiters_.push_back(done);
    return done;
}

void ChatLiveUpdateMonitor::finishReloadWaiters()
{
    // The list is emptied before any waiter is finished, so a callback that calls reloadNow adds
    // to a fresh list and not to the one being walked.
    for (const auto& waiter : std::exchange(reloadWaiters_, {})) {
        waiter.finish();
    }
}

void ChatLiveUpdateMonitor::rebuildWatcherIfNeeded()
{
    // A missing watcher is rebuilt as well, for instance after a failed start. The new one is made
    // by ensureWatcher in the next pass, which does not accept an equal scope without a live
    // watcher.
    if (watcher_ && !watcher_->hasUnavailablePaths()) {
        return;
    }
    if (watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
    needsReload_ = true;
    needsReconciliation_ = true;
    scheduleReload(true);
}

void ChatLiveUpdateMonitor::stop()
{
    reset();
    worktreePaths_.clear();
    dirtyPaths_.clear();
    isVisible_ = false;
    needsReload_ = false;
    needsReconciliation_ = true;
    onChange_ = {};
}

// Does nothing while a task exists. task_ is set before anything is started, so two calls in a row
// still give one task.
void ChatLiveUpdateMonitor::scheduleReload(bool immediate)
{
    if (!isVisible_ || worktreePaths_.empty() || !needsReload_ || task_) {
        return;
    }
    const auto generation = generation_;
    Task task;
    task_ = task;
    if (!immediate) {
        // Later changes join this wait without extending it: changes at 0, 200 and 400 ms are all
        // taken by the pass at 500 ms.
        sleepThen(generation, task, [this, generation, task] { pass(generation, task); });
        return;
    }
    QPointer<ChatLiveUpdateMonitor> self(this);
    // Posted, not called, so reloadNow can register its waiter before the pass begins.
    detail::postToMainThread([self, generation, task] {
        if (!self) {
            task.finish();
            return;
        }
        self->pass(generation, task);
    });
}

void ChatLiveUpdateMonitor::handleChanges(const std::vector<FileSystemChange>& changes)
{
    for (const auto& change : changes) {
        dirtyPaths_.insert(change.path);
        needsReconciliation_ = needsReconciliation_ || change.mustRescan;
    }
    // Checked after the whole batch is added, counting distinct paths: 512 are still passed on one
    // by one, while 513 are dropped in favour of a full reconciliation.
    if (dirtyPaths_.size() > maximumChangedPaths) {
        dirtyPaths_.clear();
        needsReconciliation_ = true;
    }
    needsReload_ = true;
    scheduleReload(false);
}

void ChatLiveUpdateMonitor::ensureWatcher(const FileWatchScope& scope)
{
    if (scope == watchedPaths_ && watcher_) {
        return;
    }
    if (watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
    // Remembered even when no watcher follows, so an empty scope is not taken for a change later.
    watchedPaths_ = scope;
    if (scope.roots.empty() && scope.files.empty()) {
        return;
    }
    QPointer<ChatLiveUpdateMonitor> self(this);
    FileWatcherCallback callback = [self, generation = generation_](const std::vector<FileSystemChange>& changes) {
        detail::postToMainThread([self, generation, changes] {
            // Changes queued before a reset carry the old generation and are dropped.
            if (self && self->generation_ == generation) {
                self->handleChanges(changes);
            }
        });
    };
    // The watcher walks its folders after this returns; a start that fails is said from there.
    FileWatcherStarted started = [logger = logger_](std::exception_ptr error) {
        if (error) logger.error("Could not observe chat files: " + describeError(error));
    };
    try {
        watcher_ = makeWatcher_(scope, watcherLatency, std::move(callback), std::move(started));
    } catch (...) {
        // The scope stays remembered; rebuildWatcherIfNeeded tries again.
        logger_.error("Could not observe chat files: " + describeError(std::current_exception()));
    }
}

bool ChatLiveUpdateMonitor::isCurrent(const Uuid& generation, const Task& task) const
{
    return !task.isCancelled() && generation == generation_;
}

// Clears task_ only if it still holds this task, so a pass replaced by reloadNow cannot end its
// successor. The task itself is finished in either case, since waiters handed over by reset depend
// on it.
void ChatLiveUpdateMonitor::finish(Uuid generation, Task task)
{
    // A reset has already cleared a task of an older generation.
    if (generation == generation_ && task_ && *task_ == task) {
        task_.reset();
        finishReloadWaiters();
    }
    task.finish();
}

void ChatLiveUpdateMonitor::sleepThen(Uuid generation, Task task, std::function<void()> next)
{
    auto sleep = scheduler_->sleep(quietPeriod);
    // Cancelling the task cuts the wait short. The continuation below runs then too and tells the
    // two cases apart by the stop token.
    task.onCancel([sleep] { sleep.cancel(); });
    QPointer<ChatLiveUpdateMonitor> self(this);
    sleep.whenFinished([self, generation, task, next = std::move(next), stop = sleep.stopToken()] {
        // Must come first, because next holds a bare pointer to the monitor.
        if (!self) {
            task.finish();
            return;
        }
        if (stop.stop_requested()) {
            // A cancelled wait ends the task silently.
            self->finish(generation, task);
            return;
        }
        next();
    });
}

void ChatLiveUpdateMonitor::pass(Uuid generation, Task task)
{
    // Also the regular exit: a pass entered with nothing left to reload ends the task.
    if (!isVisible_ || !needsReload_ || !isCurrent(generation, task)) {
        finish(generation, task);
        return;
    }
    std::function<FileWatchScope(std::stop_token)> roots = [watchRoots = watchRoots_](std::stop_token) {
        return watchRoots();
    };
    runInBackground<FileWatchScope>(this, roots, [this, generation, task, roots](Outcome<FileWatchScope> scope) {
        if (!isCurrent(generation, task)) {
            finish(generation, task);
            return;
        }
        // The watcher is requested before the load, so changes it reports during the load are
        // collected for the next pass. An outcome without a value counts as an empty scope, which
        // drops the watcher.
        ensureWatcher(scope.value.value_or(FileWatchScope{}));
        auto paths = worktreePaths_;
        // Paths and flags are taken and cleared before the load starts. Cleared afterwards, they
        // would wipe out changes that came in during the load.
        auto changed = std::exchange(dirtyPaths_, {});
        const bool reconcile = needsReconciliation_;
        needsReload_ = false;
        needsReconciliation_ = false;
        std::function<ChatTable(std::stop_token)> work = [load = load_, paths, changed, reconcile,
                                                          stop = task.stopToken()](std::stop_token) {
            return load(paths, changed, reconcile, stop);
        };
        runInBackground<ChatTable>(this, work, [this, generation, task, paths, roots](Outcome<ChatTable> chats) {
            if (!isCurrent(generation, task)) {
                finish(generation, task);
                return;
            }
            // A result for paths that changed meanwhile is dropped; the change asked for a pass.
            const bool delivered = paths == worktreePaths_;
            if (delivered && onChange_) {
                onChange_(chats.value.value_or(ChatTable{}));
            }
            // The roots are read again because they may have changed while the chats were loading.
            runInBackground<FileWatchScope>(this, roots, [this, generation, task,
                                                          delivered](Outcome<FileWatchScope> scope) {
                if (!isCurrent(generation, task)) {
                    finish(generation, task);
                    return;
                }
                auto next = [this, generation, task] { pass(generation, task); };
                const auto newScope = scope.value.value_or(FileWatchScope{});
                // Without a watcher, a changed scope asks for no further pass here, so a failed
                // start does not keep the loop going.
                if (newScope != watchedPaths_ && watcher_) {
                    // The chat scope grew or shrank: watch it anew and rescan.
                    ensureWatcher(newScope);
                    needsReload_ = true;
                    needsReconciliation_ = true;
                    // Waiters are not finished here: they are owed a pass during which the scope
                    // held still.
                    sleepThen(generation, task, next);
                } else if (needsReload_) {
                    // Changes that came during the load are the next pass's, not the reload's.
                    if (delivered) {
                        finishReloadWaiters();
                    }
                    sleepThen(generation, task, next);
                } else {
                    // needsReload_ is false here, so this call goes straight to finish, which also
                    // releases the waiters.
                    pass(generation, task);
                }
            });
        });
    });
}

} // namespace tandril
