#pragma once

// Keeps the ".brakelrc" load of every repository with Brakel metadata current: one folder watch
// on each project root, and a read 250 ms after the last change of a burst. Main thread only;
// `loadsChanged()` follows every write of a load, also of an equal one.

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
    // Reads a repository's configuration; synchronous, safe on any thread, never throws.
    using Loader = std::function<BrakelConfigurationLoad(const Repository&)>;

    static constexpr Scheduler::Duration reloadDelay{250};

    BrakelConfigurationMonitor(Loader loadConfiguration, DirectoryContentsWatcherFactory makeWatcher,
                               std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    ~BrakelConfigurationMonitor() override;

    // Brings the tracked repositories (those with Brakel metadata), their watchers and their
    // loads in line with the workspace's list, and reads every tracked configuration again.
    void sync(const std::vector<Repository>& repositories);
    // Reads and stores one repository's configuration, tracked or not.
    BrakelConfigurationLoad reload(const Repository& repository);
    void reloadAll();
    // The stored load, else a fresh read that is not stored.
    BrakelConfigurationLoad configuration(const Repository& repository) const;
    // Ends every watch and pending reload; the stored loads stay.
    void stop();
    // (Re)starts the repository's delayed reload.
    void scheduleReload(const Uuid& repositoryID);

    const std::map<Uuid, BrakelConfigurationLoad>& loadsByRepositoryID() const { return loadsByRepositoryID_; }
    bool hasWatcher(const Uuid& id) const { return watchers_.contains(id); }
    bool hasPendingReload(const Uuid& id) const { return debounceTasks_.contains(id); }
    bool isTracked(const Uuid& id) const { return repositoriesByID_.contains(id); }

signals:
    void loadsChanged();

private:
    void storeLoad(const Uuid& id, BrakelConfigurationLoad load);
    void forget(const Uuid& id);

    std::map<Uuid, BrakelConfigurationLoad> loadsByRepositoryID_;
    std::map<Uuid, std::unique_ptr<DirectoryContentsWatcher>> watchers_;
    std::map<Uuid, Task> debounceTasks_;
    std::map<Uuid, Repository> repositoriesByID_;
    Loader loadConfiguration_;
    DirectoryContentsWatcherFactory makeWatcher_;
    std::shared_ptr<Scheduler> scheduler_;
};

} // namespace tandril
