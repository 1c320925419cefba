#pragma once

// The persistence service of one workspace state file: owns its SQLite database (created
// beside the legacy JSON file on first use, migrated, the legacy file imported once) and
// loads, observes and saves the workspace's three lists as a whole.

#include "core/store/DatabasePool.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStoreError.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tandril {

struct WorkspacePreferences;

// A running observation of the workspace state; ends when cancelled or released.
class WorkspaceStateObservation {
public:
    explicit WorkspaceStateObservation(std::function<void()> cancel);
    ~WorkspaceStateObservation();
    WorkspaceStateObservation(const WorkspaceStateObservation&) = delete;
    WorkspaceStateObservation& operator=(const WorkspaceStateObservation&) = delete;

    // Stops the observation; a second call does nothing.
    void cancelOperation();

private:
    std::mutex mutex_;
    std::function<void()> cancel_;
};

class WorkspaceStateStore {
public:
    // Receives the preferences found in the legacy file during the import; may throw. Called
    // while the store prepares, so it must not call back into the store.
    using PreferencesImporter = std::function<void(const WorkspacePreferences&)>;

    WorkspaceStateStore(std::string legacyFileURL, std::optional<std::string> databaseFileURL,
                        PreferencesImporter importLegacyPreferences);
    WorkspaceStateStore(const WorkspaceStateStore&) = delete;
    WorkspaceStateStore& operator=(const WorkspaceStateStore&) = delete;

    // File paths.
    const std::string& legacyFileURL() const { return legacyFileURL_; }
    const std::string& databaseFileURL() const { return databaseFileURL_; }
    const std::string& migrationBackupURL() const { return migrationBackupURL_; }

    // The prepared database, preparing it first when needed: folder, pool, migrations. Only
    // one preparation runs at a time; after a failure the next call starts again.
    std::shared_ptr<DatabasePool> database();
    void prepare() { database(); }

    // Whether the database file exists, or else the legacy file.
    bool hasStoredData() const;

    WorkspaceDatabaseState load();
    // The current state at once, then again after every committed change, from one
    // background thread. A failing fetch goes to `onError` and ends the deliveries.
    // `beforeFetch`, when given, runs on that thread just before each fetch begins.
    std::unique_ptr<WorkspaceStateObservation> observe(std::function<void(std::exception_ptr)> onError,
                                                       std::function<void(WorkspaceDatabaseState)> onChange,
                                                       std::function<void()> beforeFetch = {});
    // Validates, then rewrites all three tables in one transaction.
    void save(const WorkspaceDatabaseState& state);

    // Building blocks, shared with the legacy import.
    static void validateDatabaseState(const WorkspaceDatabaseState& state);
    static WorkspaceDatabaseState fetchDatabaseState(sqlite::Connection& connection);
    static void writeDatabaseState(sqlite::Connection& connection, const WorkspaceDatabaseState& state);
    // The body of the "Import legacy workspace state" migration.
    void importLegacyState(sqlite::Connection& connection);

private:
    std::string legacyFileURL_;
    std::string databaseFileURL_;
    std::string migrationBackupURL_;
    PreferencesImporter importLegacyPreferences_;
    std::mutex lock_;
    std::shared_ptr<DatabasePool> preparedDatabase_;
};

// The description shown to the user for a failure of the store or the database.
std::string workspaceStoreErrorDescription(std::exception_ptr error);

// The dependency `workspaceStateStore`: the process's store.
struct WorkspaceStateStoreKey {
    std::shared_ptr<WorkspaceStateStore> store;

    // The default state file, its default database and an importer that does nothing.
    static WorkspaceStateStoreKey liveValue();
    // "WorkspaceState.json" in "TandrilTests-<pid>" under the temporary folder.
    static WorkspaceStateStoreKey testValue();
};

// The process-wide default database of the query layer; absent until installed.
std::shared_ptr<DatabasePool> defaultDatabase();
void setDefaultDatabase(std::shared_ptr<DatabasePool> database);

// Prepares `store` and installs its database as the default one; on failure throws and
// installs nothing.
void bootstrapWorkspaceDatabase(WorkspaceStateStore& store);
// The same for the dependency's store.
void bootstrapWorkspaceDatabase();

} // namespace tandril
