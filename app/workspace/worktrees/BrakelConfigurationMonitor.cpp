/*
 * Keeps one configuration load per repository up to date and drops results that a later request
 * has overtaken. sync() brings the per-repository maps in line with the given list and then reads
 * each tracked repository. Between syncs, a folder event hops from the watcher's queue to the main
 * thread, restarts the wait in scheduleReload() and ends in reload(). Stored loads come from
 * read(), which numbers its requests. The maps carry no lock, so they must be touched on the main
 * thread only.
 */
#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"

#include "app/concurrency/Background.h"

#include <QPointer>

#include <set>

namespace tandril {

// The loader sits behind a shared pointer to const that each background read copies, so a read
// still running can use it after the monitor is destroyed.
BrakelConfigurationMonitor::BrakelConfigurationMonitor(Loader loadConfiguration,
                                                       DirectoryContentsWatcherFactory makeWatcher,
                                                       std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), loadConfiguration_(std::make_shared<const Loader>(std::move(loadConfiguration))),
      makeWatcher_(std::move(makeWatcher)),
      scheduler_(std::move(scheduler))
{
}

BrakelConfigurationMonitor::~BrakelConfigurationMonitor() { stop(); }

void BrakelConfigurationMonitor::storeLoad(const Uuid& id, BrakelConfigurationLoad load)
{
    loadsByRepositoryID_[id] = std::move(load);
    emit loadsChanged();
}

// Everything held for a repository goes together, whichever table still names it: a
// repository whose folder could not be watched has a load and a pending reload but no watcher.
void BrakelConfigurationMonitor::forget(const Uuid& id)
{
    if (auto watcher = watchers_.find(id); watcher != watchers_.end()) {
        watcher->second->cancel();
        watchers_.erase(watcher);
    }
    if (auto task = debounceTasks_.find(id); task != debounceTasks_.end()) {
        task->second.cancel();
        debounceTasks_.erase(task);
    }
    // A read still on its way finds no entry when it comes back and is dropped.
    readGenerations_.erase(id);
    // The signal depends on a load having been removed, so forgetting a repository that never had
    // one stays silent.
    if (loadsByRepositoryID_.erase(id) > 0) emit loadsChanged();
    repositoriesByID_.erase(id);
}

// If two reads of one repository get numbers 4 and 5, the map holds 5. The load of read 4 is then
// not stored, whichever comes back first, but its own handler still receives it.
Task BrakelConfigurationMonitor::read(const Repository& repository, LoadHandler done)
{
    const Uuid id = repository.id;
    // One counter serves all repositories and is not reset by forget(), so a read from before a
    // repository left cannot match a number given after it returned.
    const std::uint64_t generation = ++lastReadGeneration_;
    readGenerations_[id] = generation;
    return runInBackground<BrakelConfigurationLoad>(
        this, [loader = loadConfiguration_, repository](std::stop_token) { return (*loader)(repository); },
        [this, id, generation, done = std::move(done)](Outcome<BrakelConfigurationLoad> outcome) {
            // The loader never throws; a failure to run it at all leaves the stored load alone.
            if (!outcome.value) return;
            // The entry goes before the store, so slots of loadsChanged() no longer see this read
            // counted by isReading().
            if (auto newest = readGenerations_.find(id); newest != readGenerations_.end() && newest->second == generation) {
                readGenerations_.erase(newest);
                storeLoad(id, *outcome.value);
            }
            if (done) done(*outcome.value);
        },
        WorkPriority::userInitiated);
}

void BrakelConfigurationMonitor::sync(const std::vector<Repository>& repositories)
{
    std::vector<const Repository*> tracked;
    std::set<Uuid> trackedIDs;
    for (const auto& repository : repositories) {
        if (!repository.isBrakel()) continue;
        tracked.push_back(&repository);
        trackedIDs.insert(repository.id);
    }

    // The IDs are copied out first, because forget() erases from the same maps and would break a
    // loop running over them.
    std::set<Uuid> held;
    for (const auto& entry : watchers_) held.insert(entry.first);
    for (const auto& entry : debounceTasks_) held.insert(entry.first);
    for (const auto& entry : loadsByRepositoryID_) held.insert(entry.first);
    for (const auto& entry : repositoriesByID_) held.insert(entry.first);
    for (const auto& id : held) {
        if (!trackedIDs.contains(id)) forget(id);
    }

    for (const Repository* repository : tracked) {
        const Uuid id = repository->id;
        repositoriesByID_[id] = *repository;
        const std::string& root = repository->location.projectRootPath;
        auto existing = watchers_.find(id);
        // A watcher is kept while its repository stays at the same root. When the root differs,
        // the old watch ends before a new one is asked for.
        if (existing == watchers_.end() || existing->second->directoryPath() != root) {
            if (existing != watchers_.end()) {
                existing->second->cancel();
                watchers_.erase(existing);
            }
            QPointer<BrakelConfigurationMonitor> self(this);
            auto watcher = makeWatcher_(root, *repository, [self, id] {
                // On the watcher's queue: nothing of the monitor is touched here.
                detail::postToMainThread([self, id] {
                    if (self) self->scheduleReload(id);
                });
            });
            // A missing watcher leaves no entry, so the next sync() tries again. The configuration
            // is read below either way.
            if (watcher) watchers_[id] = std::move(watcher);
        }
        read(*repository, nullptr);
    }
}

Task BrakelConfigurationMonitor::reload(const Repository& repository, LoadHandler done)
{
    return read(repository, std::move(done));
}

Task BrakelConfigurationMonitor::reloadAll()
{
    const auto repositories = repositoriesByID_;
    Task all;
    // The shared count falls as each read finishes: with three repositories it goes 3, 2, 1, 0,
    // and the last one ends the combined task. An empty set has no callback to do that and is
    // finished at once.
    auto pending = std::make_shared<std::size_t>(repositories.size());
    if (*pending == 0) all.finish();
    for (const auto& [id, repository] : repositories) {
        reload(repository).whenFinished([all, pending] {
            if (--*pending == 0) all.finish();
        });
    }
    return all;
}

// With a stored load, the handler runs before this call returns; otherwise it runs later, and not
// at all if the read yields no value. This read takes no number, so it neither overtakes a reload
// nor counts in isReading().
void BrakelConfigurationMonitor::configuration(const Repository& repository, LoadHandler done) const
{
    if (auto stored = loadsByRepositoryID_.find(repository.id); stored != loadsByRepositoryID_.end()) {
        done(stored->second);
        return;
    }
    runInBackground<BrakelConfigurationLoad>(
        const_cast<BrakelConfigurationMonitor*>(this),
        [loader = loadConfiguration_, repository](std::stop_token) { return (*loader)(repository); },
        [done = std::move(done)](Outcome<BrakelConfigurationLoad> outcome) {
            if (outcome.value) done(*outcome.value);
        },
        WorkPriority::userInitiated);
}

void BrakelConfigurationMonitor::stop()
{
    for (auto& [id, task] : debounceTasks_) task.cancel();
    debounceTasks_.clear();
    for (auto& [id, watcher] : watchers_) watcher->cancel();
    watchers_.clear();
}

// Each event cancels the previous wait and starts a full one: events at 0, 100 and 200 ms lead to
// a single read at about 450 ms.
void BrakelConfigurationMonitor::scheduleReload(const Uuid& repositoryID)
{
    if (auto previous = debounceTasks_.find(repositoryID); previous != debounceTasks_.end()) {
        previous->second.cancel();
    }
    const Task wait = scheduler_->sleep(reloadDelay);
    debounceTasks_[repositoryID] = wait;
    QPointer<BrakelConfigurationMonitor> self(this);
    wait.whenFinished([self, wait, repositoryID] {
        // A cancelled wait was replaced by a later event or dropped by forget() or stop(), so it
        // must not start a read.
        if (wait.isCancelled() || !self) return;
        const auto repository = self->repositoriesByID_.find(repositoryID);
        if (repository == self->repositoriesByID_.end()) return;
        self->reload(repository->second);
        // Only the entry that still holds this very wait is removed; a newer wait under the same
        // ID has to stay cancellable.
        if (auto entry = self->debounceTasks_.find(repositoryID);
            entry != self->debounceTasks_.end() && entry->second == wait) {
            self->debounceTasks_.erase(entry);
        }
    });
}

} // namespace tandril
