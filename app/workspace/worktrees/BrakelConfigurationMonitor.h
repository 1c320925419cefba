#pragma once

// Keeps the ".brakelrc" load of every repository with Brakel metadata current: one folder watch
// on each project root, and a read 250 ms after the last change of a burst. The monitor lives on
// the main thread; every read runs on the worker pool, and its load is stored when it comes
// back, unless a newer read of the same repository was asked for meanwhile or the repository
// left. `loadsChanged()` follows every store of a load, also of an equal one.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/workspace/worktrees/DirectoryContentsWatcher.h"
#include "core/BrakelConfiguration.h"
#include "core/Repository.h"
#include "core/Uuid.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tandril {

class BrakelConfigurationMonitor : public QObject {
    Q_OBJECT
public:
    // Reads a repository's configuration; blocking, safe on any thread, never throws. Called on
    // the worker pool only.
    using Loader = std::function<BrakelConfigurationLoad(const Repository&)>;

    static constexpr Scheduler::Duration reloadDelay{250};

    BrakelConfigurationMonitor(Loader loadConfiguration, DirectoryContentsWatcherFactory makeWatcher,
                               std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    ~BrakelConfigurationMonitor() override;

    using LoadHandler = std::function<void(const BrakelConfigurationLoad&)>;

    // Brings the tracked repositories (those with Brakel metadata), their watchers and their
    // loads in line with the workspace's list, and reads every tracked configuration again.
    void sync(const std::vector<Repository>& repositories);
    // Reads and stores one repository's configuration, tracked or not; `done` gets the load read
    // on the main thread. The task ends once it is stored (or the monitor is gone).
    Task reload(const Repository& repository, LoadHandler done = nullptr);
    // Reads every tracked configuration again; the task ends once all of them are stored.
    Task reloadAll();
    // Hands `done` the stored load at once, else a fresh read that is not stored.
    void configuration(const Repository& repository, LoadHandler done) const;
    // Ends every watch and pending reload; the stored loads stay.
    void stop();
    // (Re)starts the repository's delayed reload.
    void scheduleReload(const Uuid& repositoryID);

    const std::map<Uuid, BrakelConfigurationLoad>& loadsByRepositoryID() const { return loadsByRepositoryID_; }
    bool hasWatcher(const Uuid& id) const { return watchers_.contains(id); }
    bool hasPendingReload(const Uuid& id) const { return debounceTasks_.contains(id); }
    bool isTracked(const Uuid& id) const { return repositoriesByID_.contains(id); }
    // Whether a read asked for is still on its way.
    bool isReading() const { return !readGenerations_.empty(); }

signals:
    void loadsChanged();

private:
    void storeLoad(const Uuid& id, BrakelConfigurationLoad load);
    void forget(const Uuid& id);
    // Reads on the worker pool; the load is stored only while this read is the repository's
    // newest one.
    Task read(const Repository& repository, LoadHandler done);

    std::map<Uuid, BrakelConfigurationLoad> loadsByRepositoryID_;
    std::map<Uuid, std::unique_ptr<DirectoryContentsWatcher>> watchers_;
    std::map<Uuid, Task> debounceTasks_;
    std::map<Uuid, Repository> repositoriesByID_;
    // The newest read asked for per repository; an entry leaves when that read is stored.
    std::map<Uuid, std::uint64_t> readGenerations_;
    std::uint64_t lastReadGeneration_ = 0;
    std::shared_ptr<const Loader> loadConfiguration_;
    DirectoryContentsWatcherFactory makeWatcher_;
    std::shared_ptr<Scheduler> scheduler_;
};

} // namespace tandril
