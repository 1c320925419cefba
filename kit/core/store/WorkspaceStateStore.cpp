/*
 * Keeps the workspace's repositories, commands and tools in a SQLite database that is opened and
 * migrated on first use. Loading, saving and observing all go through database(), which prepares
 * one pool and then hands out the same one. A save validates the state and replaces the full
 * contents of the three tables; a load reads them back in position order. The end of the file
 * supplies ready-made stores and a process-wide default pool, which bootstrapping sets.
 */
#include "core/store/WorkspaceStateStore.h"

#include "core/CoreMessages.h"
#include "core/Dependencies.h"
#include "core/PathForm.h"
#include "core/store/DatabaseMigrator.h"
#include "core/store/RepositoryCommandRecord.h"
#include "core/store/RepositoryRecord.h"
#include "core/store/WorkspaceSchema.h"
#include "core/store/WorkspaceState.h"
#include "core/store/WorkspaceToolRecord.h"

#include <unistd.h>

#include <filesystem>
#include <unordered_set>

namespace tandril {
namespace {

std::string baseName(const std::string& path)
{
    // stem() drops the last extension, so "WorkspaceState.json" gives "WorkspaceState".
    return std::filesystem::path(lastPathComponent(path)).stem().string();
}

bool fileExists(const std::string& path)
{
    std::error_code error;
    // The overload with an error code does not throw for a path that cannot be examined; it yields
    // false, so such a file counts as absent.
    return std::filesystem::exists(path, error);
}

// Stops at the first repeat, since insert() reports false in second for an identifier already
// seen. The id callable must return a Uuid.
template <class T, class Id>
bool hasDuplicates(const std::vector<T>& values, Id id)
{
    std::unordered_set<Uuid> seen;
    for (const auto& value : values) {
        if (!seen.insert(id(value)).second) return true;
    }
    return false;
}

std::mutex& defaultDatabaseMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Null until setDefaultDatabase() is called. Use the reference only while holding
// defaultDatabaseMutex().
std::shared_ptr<DatabasePool>& defaultDatabaseSlot()
{
    static std::shared_ptr<DatabasePool> database;
    return database;
}

} // namespace

// MARK: Observation

WorkspaceStateObservation::WorkspaceStateObservation(std::function<void()> cancel)
    : cancel_(std::move(cancel))
{
}

// Destroying the object ends the observation, so the caller must keep it for as long as it wants
// changes.
WorkspaceStateObservation::~WorkspaceStateObservation()
{
    cancelOperation();
}

void WorkspaceStateObservation::cancelOperation()
{
    std::function<void()> cancel;
    {
        std::lock_guard lock(mutex_);
        // Taking the callback out under the lock makes it run at most once, even if an explicit
        // cancel is followed by the destructor or two threads cancel together. It is called after
        // the lock is released, so it may call back into this object without deadlock.
        cancel = std::exchange(cancel_, nullptr);
    }
    if (cancel) cancel();
}

// MARK: Store

WorkspaceStateStore::WorkspaceStateStore(std::string legacyFileURL, std::optional<std::string> databaseFileURL,
                                         PreferencesImporter importLegacyPreferences)
    : legacyFileURL_(std::move(legacyFileURL))
    , importLegacyPreferences_(std::move(importLegacyPreferences))
{
    // With "/data/WorkspaceState.json" the database becomes "/data/WorkspaceState.sqlite" and the
    // backup "/data/WorkspaceState-pre-sqlite-migration.json". The backup path follows the legacy
    // file even when the caller gives a database path elsewhere.
    std::string folder = deletingLastPathComponent(legacyFileURL_);
    std::string base = baseName(legacyFileURL_);
    databaseFileURL_ = databaseFileURL ? *databaseFileURL : appendingPath(folder, base + ".sqlite");
    migrationBackupURL_ = appendingPath(folder, base + "-pre-sqlite-migration.json");
}

std::shared_ptr<DatabasePool> WorkspaceStateStore::database()
{
    // The lock is held through opening and migrating, so threads that arrive together on first use
    // wait and then share one pool.
    std::lock_guard lock(lock_);
    if (preparedDatabase_) return preparedDatabase_;

    std::filesystem::create_directories(deletingLastPathComponent(databaseFileURL_));
    auto pool = DatabasePool::open(databaseFileURL_);
    DatabaseMigrator migrator;
    migrator.registerMigration(createWorkspaceSchemaMigration, createWorkspaceSchema);
    // The callback captures this, which is fine because the migrator is local to this call.
    migrator.registerMigration(importLegacyWorkspaceStateMigration,
                               [this](sqlite::Connection& connection) { importLegacyState(connection); });
    migrator.migrate(*pool);
    // Stored only once the migrations have succeeded. If opening or migrating throws, the member
    // stays empty and the next call starts over.
    preparedDatabase_ = pool;
    return pool;
}

// Looks only at the file system, so asking does not create or migrate a database. A legacy file
// still waiting for import counts as stored data.
bool WorkspaceStateStore::hasStoredData() const
{
    return fileExists(databaseFileURL_) || fileExists(legacyFileURL_);
}

// Identifiers must be unique within each list, though the same one may appear in two different
// lists. The checks stop at the first violation and throw an error that names the problem, where
// the table constraints would give only a general SQLite error.
void WorkspaceStateStore::validateDatabaseState(const WorkspaceDatabaseState& state)
{
    if (hasDuplicates(state.repositories, [](const Repository& r) { return r.id; })) {
        throw WorkspaceStateStoreError::invalidWorkspaceState(WorkspaceStateStoreError::repositoryIDsDuplicatedText());
    }
    if (hasDuplicates(state.repositoryCommands, [](const RepositoryCommand& c) { return c.id; })) {
        throw WorkspaceStateStoreError::invalidWorkspaceState(WorkspaceStateStoreError::commandIDsDuplicatedText());
    }
    if (hasDuplicates(state.tools, [](const WorkspaceTool& t) { return t.id; })) {
        throw WorkspaceStateStoreError::invalidWorkspaceState(WorkspaceStateStoreError::toolIDsDuplicatedText());
    }
    std::unordered_set<Uuid> repositoryIDs;
    for (const auto& repository : state.repositories) repositoryIDs.insert(repository.id);
    // Each command must name a repository in the same state: with repositories A and B, a command
    // for C is refused.
    for (const auto& command : state.repositoryCommands) {
        if (!repositoryIDs.contains(command.repositoryID)) {
            throw WorkspaceStateStoreError::invalidWorkspaceState(
                CoreMessages::workspaceCommandRepositoryMissing(command.id, command.repositoryID));
        }
    }
}

WorkspaceDatabaseState WorkspaceStateStore::fetchDatabaseState(sqlite::Connection& connection)
{
    // These are three separate queries, so they are sure to agree with each other only when the
    // connection reads from a single snapshot.
    auto repositoryRows = fetchAllOrderedByPosition<RepositoryRecord>(connection);
    auto commandRows = fetchAllOrderedByPosition<RepositoryCommandRecord>(connection);
    auto toolRows = fetchAllOrderedByPosition<WorkspaceToolRecord>(connection);
    WorkspaceDatabaseState state;
    state.repositories.reserve(repositoryRows.size());
    for (const auto& row : repositoryRows) state.repositories.push_back(row.repository());
    state.tools.reserve(toolRows.size());
    for (const auto& row : toolRows) state.tools.push_back(row.workspaceTool());
    state.repositoryCommands.reserve(commandRows.size());
    for (const auto& row : commandRows) state.repositoryCommands.push_back(row.repositoryCommand());
    return state;
}

// Replaces everything, so the caller must run it in one transaction; otherwise a failure halfway
// would leave the old rows deleted and the new ones incomplete.
void WorkspaceStateStore::writeDatabaseState(sqlite::Connection& connection, const WorkspaceDatabaseState& state)
{
    // Commands refer to repositories, so they are deleted before them and, further down, inserted
    // after them. The other order would break the foreign key or set off its cascade.
    deleteAllRows<RepositoryCommandRecord>(connection);
    deleteAllRows<RepositoryRecord>(connection);
    deleteAllRows<WorkspaceToolRecord>(connection);

    std::vector<RepositoryRecord> repositories;
    repositories.reserve(state.repositories.size());
    for (std::size_t i = 0; i < state.repositories.size(); ++i) {
        // The list index becomes the position, which is what restores the order on loading: the
        // first repository gets 0, the second 1.
        repositories.push_back(RepositoryRecord::from(state.repositories[i], static_cast<std::int64_t>(i)));
    }
    insertAllRows(connection, repositories);

    std::vector<RepositoryCommandRecord> commands;
    commands.reserve(state.repositoryCommands.size());
    for (std::size_t i = 0; i < state.repositoryCommands.size(); ++i) {
        commands.push_back(RepositoryCommandRecord::from(state.repositoryCommands[i], static_cast<std::int64_t>(i)));
    }
    insertAllRows(connection, commands);

    std::vector<WorkspaceToolRecord> tools;
    tools.reserve(state.tools.size());
    for (std::size_t i = 0; i < state.tools.size(); ++i) {
        tools.push_back(WorkspaceToolRecord::from(state.tools[i], static_cast<std::int64_t>(i)));
    }
    insertAllRows(connection, tools);
}

WorkspaceDatabaseState WorkspaceStateStore::load()
{
    auto pool = database();
    return pool->read([](sqlite::Connection& connection) { return fetchDatabaseState(connection); });
}

// Watches the three tables and delivers the complete state, not a difference. beforeFetch may be
// empty, but onError and onChange are called without a test and must be set.
std::unique_ptr<WorkspaceStateObservation>
WorkspaceStateStore::observe(std::function<void(std::exception_ptr)> onError,
                             std::function<void(WorkspaceDatabaseState)> onChange, std::function<void()> beforeFetch)
{
    auto pool = database();
    std::set<std::string> tables = {RepositoryRecord::databaseTableName, RepositoryCommandRecord::databaseTableName,
                                    WorkspaceToolRecord::databaseTableName};
    auto observation = pool->observe(std::move(tables), [onError = std::move(onError), onChange = std::move(onChange),
                                                         beforeFetch = std::move(beforeFetch)](DatabasePool& database) {
        if (beforeFetch) beforeFetch();
        WorkspaceDatabaseState state;
        try {
            // Only the fetch is inside the try block, so onError receives read and decoding
            // failures but not exceptions thrown by onChange.
            state = database.read([](sqlite::Connection& connection) { return fetchDatabaseState(connection); });
        } catch (...) {
            onError(std::current_exception());
            // The result tells the pool whether a state was fetched and delivered.
            return false;
        }
        onChange(std::move(state));
        return true;
    });
    // std::function needs a copyable callable, so the handle is moved into a shared_ptr that the
    // lambda can copy. The lambda's copy also keeps the handle alive until cancellation.
    std::shared_ptr<DatabaseObservation> shared(std::move(observation));
    return std::make_unique<WorkspaceStateObservation>([shared] { shared->cancel(); });
}

void WorkspaceStateStore::save(const WorkspaceDatabaseState& state)
{
    // Validation comes before database(), so an invalid state is refused without opening the
    // database or deleting a row.
    validateDatabaseState(state);
    auto pool = database();
    pool->write([&](sqlite::Connection& connection) { writeDatabaseState(connection, state); });
}

std::string workspaceStoreErrorDescription(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered with an empty
    // string first.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const WorkspaceStateStoreError& storeError) {
        // The store's own error is caught ahead of std::exception so that its message() is used.
        return storeError.message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "Unknown error";
    }
}

// MARK: Dependency

WorkspaceStateStoreKey WorkspaceStateStoreKey::liveValue()
{
    // The default path is worked out here, so the application data folder must be set before this
    // runs. The importer does nothing with the preferences it receives.
    return {std::make_shared<WorkspaceStateStore>(WorkspaceState::defaultFileURL(), std::nullopt,
                                                  [](const WorkspacePreferences&) {})};
}

WorkspaceStateStoreKey WorkspaceStateStoreKey::testValue()
{
    // The process ID keeps test processes running side by side apart: process 4321 uses
    // "TandrilTests-4321". Stores made within one process share the same path.
    auto folder = std::filesystem::temp_directory_path() / ("TandrilTests-" + std::to_string(getpid()));
    return {std::make_shared<WorkspaceStateStore>((folder / "WorkspaceState.json").string(), std::nullopt,
                                                  [](const WorkspacePreferences&) {})};
}

// Returns a copy of the shared pointer, so the caller's pool stays alive even if the default is
// replaced meanwhile. It is null before bootstrapping.
std::shared_ptr<DatabasePool> defaultDatabase()
{
    std::lock_guard lock(defaultDatabaseMutex());
    return defaultDatabaseSlot();
}

void setDefaultDatabase(std::shared_ptr<DatabasePool> database)
{
    std::lock_guard lock(defaultDatabaseMutex());
    defaultDatabaseSlot() = std::move(database);
}

void bootstrapWorkspaceDatabase(WorkspaceStateStore& store)
{
    // database() finishes before the default is set, so if it throws, the previous default
    // remains.
    setDefaultDatabase(store.database());
}

void bootstrapWorkspaceDatabase()
{
    // The local copy keeps the store alive while its database is being prepared.
    auto store = Dependencies::get<WorkspaceStateStoreKey>().store;
    bootstrapWorkspaceDatabase(*store);
}

} // namespace tandril
