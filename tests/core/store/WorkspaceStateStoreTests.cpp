/*
 * Runs WorkspaceStateStore end to end on real files. StoreFixture gives a test its own folder, a
 * legacy JSON path and an importer callback that records what it is handed; helpers build states
 * that go through save, load and observe, while rawWrite changes the database behind the store's
 * back. The import tests put a JSON document at the legacy path before the first load, which turns
 * it into rows, a backup copy and preferences for the importer. After a failed load the same store
 * can try again. The last tests decode WorkspaceState without a store.
 */
#include "core/Dependencies.h"
#include "core/PathForm.h"
#include "core/store/DatabaseMigrator.h"
#include "core/store/TableRecord.h"
#include "core/store/WorkspaceState.h"
#include "core/store/WorkspaceStateStore.h"
#include "core/store/StoreTestSupport.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using namespace tandril;
using tandril::testing::TemporaryFolder;

namespace {

// An absent brakel and an empty BrakelMetadata are different inputs: the second sets the flag with
// no configuration path. Ids are random, so two calls with one name give unequal repositories.
Repository makeRepository(const std::string& name, std::optional<BrakelMetadata> brakel = std::nullopt)
{
    RepositoryLocation location;
    location.gitCommonDirectoryPath = "/src/" + name + "/.git";
    location.projectRootPath = "/src/" + name;
    location.primaryWorktreePath = "/src/" + name;
    location.brakel = brakel;
    return Repository(Uuid::random(), name, location);
}

RepositoryCommand makeCommand(const Repository& repository, const std::string& name)
{
    return {Uuid::random(), repository.id, name, "make " + name};
}

WorkspaceTool makeTool(const std::string& name)
{
    WorkspaceTool tool;
    tool.id = Uuid::random();
    tool.name = name;
    tool.executablePath = "/usr/bin/" + name;
    tool.launchStyle = WorkspaceToolLaunchStyle::executable;
    tool.arguments = "--open {path}";
    return tool;
}

// Covers the variants that have their own columns or nulls: standard and bare storage, brakel data
// that is absent, empty or has a path, bookmark bytes, and tools with and without optional fields.
// Each call makes new ids, so two samples are not equal to each other.
WorkspaceDatabaseState sampleState()
{
    WorkspaceDatabaseState state;
    auto bare = makeRepository("bare");
    bare.location.storage = RepositoryStorage::bare;
    bare.location.primaryWorktreePath.reset();
    bare.bookmarkData = Bytes{1, 2, 3};
    state.repositories = {makeRepository("alpha"), makeRepository("brakel", BrakelMetadata{}),
                          makeRepository("configured", BrakelMetadata{"/src/configured/.brakelrc"}), bare};
    const auto& a = state.repositories[0];
    const auto& b = state.repositories[1];
    // Owners alternate b, a, b, a, so a store that grouped commands by repository would hand them
    // back in another order.
    state.repositoryCommands = {makeCommand(b, "one"), makeCommand(a, "two"), makeCommand(b, "three"),
                                makeCommand(a, "four")};
    auto withOptionals = makeTool("editor");
    withOptionals.commandName = "edit";
    withOptionals.hostApplicationPath = "/usr/share/applications/editor.desktop";
    withOptionals.bundleIdentifier = "org.example.Editor";
    withOptionals.closeWindowsBeforeLaunch = true;
    withOptionals.launchStyle = WorkspaceToolLaunchStyle::application;
    state.tools = {makeTool("zed"), withOptionals};
    return state;
}

struct StoreFixture : ::testing::Test {
    TemporaryFolder folder;
    std::string legacyPath = folder.file("WorkspaceState.json");
    std::atomic<int> importerCalls{0};
    std::optional<WorkspacePreferences> importedPreferences;

    // Each call makes a separate store over the same files, which is how tests tell persisted
    // state from cached state. The callback captures the fixture, so a store must not run an
    // import after the fixture is gone.
    std::shared_ptr<WorkspaceStateStore> makeStore()
    {
        return std::make_shared<WorkspaceStateStore>(legacyPath, std::nullopt, [this](const WorkspacePreferences& p) {
            ++importerCalls;
            importedPreferences = p;
        });
    }

    void writeLegacy(const std::string& text)
    {
        std::ofstream(legacyPath, std::ios::binary) << text;
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Uses a connection of its own to put the file into conditions that save would not produce.
    // Check constraints are off for this connection alone, which lets text such as 'Standard' into
    // the storage column. The path repeats the name the store derives from legacyPath.
    void rawWrite(const std::string& sql)
    {
        sqlite::Connection connection(folder.file("WorkspaceState.sqlite"));
        connection.execute("PRAGMA ignore_check_constraints = ON");
        connection.execute(sql);
    }
};

// Turns an expected exception into a value to compare. Other exception types pass through and fail
// the test; if nothing is thrown, the failure is recorded and an error reading "none" is returned,
// because the function has to return something.
template <class F>
WorkspaceStateStoreError storeError(F&& body)
{
    try {
        body();
    } catch (const WorkspaceStateStoreError& error) {
        return error;
    }
    ADD_FAILURE() << "no store error";
    return WorkspaceStateStoreError::invalidWorkspaceState("none");
}

} // namespace

TEST_F(StoreFixture, DerivesItsFilesAndTouchesNothingUntilUsed)
{
    WorkspaceStateStore store("/data/My State.json", std::nullopt, nullptr);
    EXPECT_EQ(store.databaseFileURL(), "/data/My State.sqlite");
    EXPECT_EQ(store.migrationBackupURL(), "/data/My State-pre-sqlite-migration.json");
    EXPECT_EQ(WorkspaceStateStore("/data/x.json", "/elsewhere/db", nullptr).databaseFileURL(), "/elsewhere/db");

    auto fresh = makeStore();
    // Asking for stored data must not create the database. The legacy file alone counts as stored
    // data, which the last check shows while no database has been made.
    EXPECT_FALSE(fresh->hasStoredData());
    EXPECT_FALSE(std::filesystem::exists(fresh->databaseFileURL()));
    writeLegacy("{}");
    EXPECT_TRUE(fresh->hasStoredData());
}

TEST_F(StoreFixture, SaveAndLoadKeepEveryFieldAndTheOrder)
{
    auto store = makeStore();
    auto state = sampleState();
    store->save(state);
    EXPECT_EQ(store->load(), state);
    EXPECT_EQ(makeStore()->load(), state); // from the file, not from memory

    sqlite::Connection raw(store->databaseFileURL());
    auto rows = raw.prepare("SELECT position, repositoryID FROM repositoryCommands ORDER BY position");
    std::vector<std::string> owners;
    while (rows.step()) {
        // Before the push, owners.size() is the index of the current row, so positions must run 0,
        // 1, 2, 3 over the whole list and not restart for each repository.
        EXPECT_EQ(rows.columnInt64(0), static_cast<std::int64_t>(owners.size()));
        owners.push_back(rows.columnText(1));
    }
    EXPECT_EQ(owners, (std::vector<std::string>{state.repositories[1].id.toLowerString(), state.repositories[0].id.toLowerString(),
                                                state.repositories[1].id.toLowerString(), state.repositories[0].id.toLowerString()}));
    // Concatenating NULL in SQL gives NULL, so ifnull makes the missing path visible: the flag
    // without a path reads 1/NULL, no brakel data at all reads 0/NULL.
    EXPECT_EQ(raw.scalarText("SELECT isBrakel || '/' || ifnull(brakelConfigurationPath, 'NULL') FROM repositories "
                             "WHERE name = 'brakel'"),
              "1/NULL");
    EXPECT_EQ(raw.scalarText("SELECT isBrakel || '/' || ifnull(brakelConfigurationPath, 'NULL') FROM repositories "
                             "WHERE name = 'alpha'"),
              "0/NULL");

    // A path without the flag means nothing; an upper-case identifier is the same UUID.
    rawWrite("UPDATE repositories SET brakelConfigurationPath = '/x', id = upper(id) WHERE name = 'alpha'");
    // Only alpha's own id was raised to upper case, but now each command's reference is too, so
    // for the commands of "brakel" the two texts differ though the UUID is the same.
    rawWrite("UPDATE repositoryCommands SET repositoryID = upper(repositoryID)");
    auto reloaded = store->load();
    EXPECT_EQ(reloaded.repositories[0], state.repositories[0]);
    EXPECT_FALSE(reloaded.repositories[0].location.brakel);

    // Saving replaces the whole content, so an empty state clears the earlier rows.
    store->save({});
    EXPECT_EQ(store->load(), WorkspaceDatabaseState{});
}

TEST_F(StoreFixture, InconsistentStatesAreRefusedBeforeTheDatabaseIsTouched)
{
    auto store = makeStore();
    auto state = sampleState();

    auto dangling = state;
    dangling.repositories.erase(dangling.repositories.begin()); // drops "alpha", keeps its commands
    auto error = storeError([&] { store->save(dangling); });
    // Commands 1 and 3 both belong to alpha; the message names the first in list order.
    EXPECT_EQ(error, WorkspaceStateStoreError::invalidWorkspaceState(
                         "command " + state.repositoryCommands[1].id.toString() + " references missing repository " +
                         state.repositories[0].id.toString()));
    EXPECT_EQ(error.message(), "Tandril could not use workspace data because it is inconsistent: command " +
                                   state.repositoryCommands[1].id.toString() + " references missing repository " +
                                   state.repositories[0].id.toString());
    EXPECT_FALSE(std::filesystem::exists(store->databaseFileURL())); // not even prepared

    struct Case {
        std::function<void(WorkspaceDatabaseState&)> spoil;
        std::string message;
    };
    // The first two cases hold several faults at once, and the expected text fixes which is
    // reported: repositories, then commands, then tools. In the first, commands also lose their
    // repository, yet the duplicate is what the error names.
    for (const auto& [spoil, message] : std::vector<Case>{
             {[](auto& s) { s.repositories[1].id = s.repositories[0].id; s.tools[1].id = s.tools[0].id; },
              "duplicate repository IDs"},
             {[](auto& s) { s.repositoryCommands[1].id = s.repositoryCommands[0].id; s.tools[1].id = s.tools[0].id; },
              "duplicate repository command IDs"},
             {[](auto& s) { s.tools[1].id = s.tools[0].id; }, "duplicate tool IDs"},
         }) {
        auto spoiled = state;
        spoil(spoiled);
        EXPECT_EQ(storeError([&] { store->save(spoiled); }), WorkspaceStateStoreError::invalidWorkspaceState(message));
    }
}

TEST_F(StoreFixture, AFailedSaveLeavesThePreviousStateWhole)
{
    auto store = makeStore();
    auto before = sampleState();
    store->save(before);

    // A constraint error after the deletions and the first inserts have run.
    rawWrite("CREATE TRIGGER refuse BEFORE INSERT ON workspaceTools WHEN NEW.name = 'boom' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The repository is acceptable and only the tool named boom trips the trigger; SQLite reports
    // RAISE(ABORT) as SQLITE_CONSTRAINT.
    auto refused = WorkspaceDatabaseState{{makeRepository("new")}, {makeTool("boom")}, {}};
    try {
        store->save(refused);
        FAIL() << "saved";
    } catch (const sqlite::Error& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(store->load(), before);
    rawWrite("DROP TRIGGER refuse");

    // The disk filling up in the middle of the inserts.
    WorkspaceDatabaseState big;
    // The name goes into four text columns, so a row takes over 1,200 bytes and 400 rows about
    // half a megabyte, far beyond the two extra pages allowed below.
    for (int i = 0; i < 400; ++i) big.repositories.push_back(makeRepository(std::string(300, 'r') + std::to_string(i)));
    // The page limit applies to the connection that sets it, so it has to go through the store's
    // own database; rawWrite would set it on a connection that closes at once.
    store->database()->write([](sqlite::Connection& c) {
        auto pages = std::stoll(*c.scalarText("PRAGMA page_count"));
        c.execute("PRAGMA max_page_count = " + std::to_string(pages + 2));
    });
    try {
        store->save(big);
        FAIL() << "saved";
    } catch (const sqlite::Error& error) {
        EXPECT_EQ(error.code(), SQLITE_FULL);
    }
    EXPECT_EQ(store->load(), before);
}

TEST_F(StoreFixture, ASaveIntoAReadOnlyDatabaseFileFailsAndKeepsThePreviousState)
{
    auto before = sampleState();
    makeStore()->save(before);
    // Files without write permission refuse the data, and the folder without it refuses new files
    // beside them, such as a write-ahead log.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms(0444));
    }
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0555));

    // Root ignores file modes, so the attempt runs in a child that gives up root first.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // Exit codes tell the parent what happened: 3 if root could not be given up, 1 if the save
    // succeeded, 0 if it threw. _exit skips destructors; otherwise the child could run the
    // fixture's cleanup on the folder the parent still uses.
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        try {
            WorkspaceStateStore store(legacyPath, std::nullopt, nullptr);
            store.save(WorkspaceDatabaseState{{makeRepository("new")}, {}, {}});
            _exit(1);
        } catch (const std::exception&) {
            _exit(0);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save into a read-only file went through";

    // Rights are restored so the final load can open the database normally and show that the
    // failed save changed nothing.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
    }
    EXPECT_EQ(makeStore()->load(), before);
}

TEST_F(StoreFixture, UnknownStoredTextsFailTheLoadWithTheirTableAndColumn)
{
    auto store = makeStore();
    store->save(sampleState());
    rawWrite("UPDATE repositories SET storage = 'Standard' WHERE name = 'alpha'");
    auto error = storeError([&] { store->load(); });
    EXPECT_EQ(error, WorkspaceStateStoreError::invalidDatabaseValue("repositories", "storage", "Standard"));
    EXPECT_EQ(error.message(), "Tandril found an unsupported value in repositories.storage: Standard");

    // The observation hands the same failure to its error handler and then stops.
    std::promise<std::exception_ptr> failure;
    auto observation = store->observe([&](std::exception_ptr e) { failure.set_value(e); },
                                      [](WorkspaceDatabaseState) { ADD_FAILURE() << "delivered"; });
    auto future = failure.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(workspaceStoreErrorDescription(future.get()), error.message());

    // The first fault is repaired before the next is planted, so each load meets one bad value.
    rawWrite("UPDATE repositories SET storage = 'standard'");
    rawWrite("UPDATE workspaceTools SET launchStyle = 'script' WHERE name = 'zed'");
    EXPECT_EQ(storeError([&] { store->load(); }),
              WorkspaceStateStoreError::invalidDatabaseValue("workspaceTools", "launchStyle", "script"));
    rawWrite("UPDATE workspaceTools SET launchStyle = 'executable', id = 'nope' WHERE name = 'zed'");
    EXPECT_THROW(store->load(), RowDecodingError);
}

TEST_F(StoreFixture, ConcurrentFirstLoadsPrepareOnceAndLoadsSeeWholeStates)
{
    // An empty document still makes the importer run, so importerCalls counts how many times the
    // import was really performed.
    writeLegacy("{}");
    auto store = makeStore();
    std::vector<std::thread> threads;
    std::atomic<int> loaded{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (store->load() == WorkspaceDatabaseState{}) ++loaded;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(loaded, 8);
    EXPECT_EQ(importerCalls, 1);

    // The second state gets two repositories and one command where the first has four of each, and
    // the ids differ, so a load that mixed two saves would equal neither.
    auto first = sampleState();
    auto second = sampleState();
    second.repositories.resize(2);
    second.repositoryCommands = {makeCommand(second.repositories[0], "only")};
    // Saved before the writer starts, so that the loop cannot see the empty state left by the
    // first loads.
    store->save(first);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 150; ++i) store->save(i % 2 ? first : second);
        done = true;
    });
    int loads = 0;
    while (!done) {
        auto seen = store->load();
        ASSERT_TRUE(seen == first || seen == second);
        ++loads;
    }
    writer.join();
    // Guards against a writer that finished before a single load ran, which would prove nothing.
    EXPECT_GT(loads, 0);
}

TEST_F(StoreFixture, ObservationDeliversTheCurrentStateThenEverySave)
{
    auto store = makeStore();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<WorkspaceDatabaseState> seen;
    auto observation = store->observe([](std::exception_ptr) { ADD_FAILURE() << "error"; },
                                      [&](WorkspaceDatabaseState state) {
                                          std::lock_guard lock(mutex);
                                          seen.push_back(std::move(state));
                                          cv.notify_all();
                                      });
    auto waitFor = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    };
    // Each step waits for its delivery before the next save; saves close together might otherwise
    // be seen as one change, and the expected three states would not be certain.
    ASSERT_TRUE(waitFor(1));
    auto state = sampleState();
    store->save(state);
    ASSERT_TRUE(waitFor(2));
    store->save({});
    ASSERT_TRUE(waitFor(3));
    observation->cancelOperation();
    observation->cancelOperation();
    store->save(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], WorkspaceDatabaseState{});
        EXPECT_EQ(seen[1], state);
        EXPECT_EQ(seen[2], WorkspaceDatabaseState{});
    }

    // Releasing an observation without cancelling it ends it as well.
    std::atomic<int> released{0};
    auto second = store->observe([](std::exception_ptr) { ADD_FAILURE() << "error"; },
                                 [&](WorkspaceDatabaseState) { ++released; });
    second.reset();
    // The release may come before or after the initial delivery, so the count is taken as it
    // stands now; only a later increase would be wrong.
    int afterRelease = released;
    store->save({});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(released, afterRelease);
}

// MARK: Legacy import

TEST_F(StoreFixture, ImportsTheLegacyFileOnceWithABackup)
{
    auto state = sampleState();
    // The repositories, tools and commands become rows; the remaining arguments are handed to the
    // importer as preferences.
    WorkspaceState document(state.repositories, state.tools, state.repositoryCommands, {"/w/hidden"},
                            {state.repositories[1].id}, "/w/root", "{repo}/x", TerminalSettings{});
    // Indented output lets the comparisons below prove a byte-for-byte copy: a backup made by
    // encoding the document again without indentation would differ.
    std::string text = toJson(document).dump(2);
    writeLegacy(text);
    auto store = makeStore();
    EXPECT_EQ(store->load(), state);
    EXPECT_EQ(readFile(legacyPath), text);
    EXPECT_EQ(readFile(store->migrationBackupURL()), text);
    ASSERT_EQ(importerCalls, 1);
    EXPECT_EQ(*importedPreferences, document.preferences());

    // Never again, even with a different file.
    writeLegacy("{\"repositories\": []}");
    // A new store object shows that the finished import is remembered in the database, not in the
    // object that ran it.
    auto again = makeStore();
    EXPECT_EQ(again->load(), state);
    EXPECT_EQ(importerCalls, 1);
}

TEST(LegacyImport, AnInterruptedImportsTemporaryBackupIsRemovedBeforeImportingAgain)
{
    for (bool hasLegacyFile : {true, false}) {
        TemporaryFolder folder;
        // What a process killed while writing the backup leaves beside the data.
        const std::string stale = folder.file(".WorkspaceState-pre-sqlite-migration.json.a1B2c3");
        // Each name misses the temporary pattern in one respect: seven trailing characters in
        // place of six, another base name, no leading dot. A looser match in the cleanup would
        // delete files that do not belong to this import.
        const std::vector<std::string> unrelated = {
            folder.file(".WorkspaceState-pre-sqlite-migration.json.a1B2c3d"),
            folder.file(".Other-pre-sqlite-migration.json.a1B2c3"),
            folder.file("WorkspaceState-pre-sqlite-migration.json.a1B2c3"),
        };
        for (const auto& path : unrelated) std::ofstream(path) << "kept";
        std::ofstream(stale) << "{\"repositories\": [";
        if (hasLegacyFile) std::ofstream(folder.file("WorkspaceState.json")) << "{}";

        WorkspaceStateStore store(folder.file("WorkspaceState.json"), std::nullopt, nullptr);
        EXPECT_EQ(store.load(), WorkspaceDatabaseState{});
        EXPECT_FALSE(std::filesystem::exists(stale)) << hasLegacyFile;
        for (const auto& path : unrelated) EXPECT_TRUE(std::filesystem::exists(path)) << path;
        // A real backup appears only when there was a legacy file to copy; the stale one goes in
        // both rounds.
        EXPECT_EQ(std::filesystem::exists(store.migrationBackupURL()), hasLegacyFile);
    }
}

// The start prepares the store on its own thread. Whatever lies at the legacy path must neither
// hold it (a FIFO waits for a writer) nor fill the memory (a device never ends): the import
// fails at once, says why, and leaves the path as it was. Each case runs in a child process
// with an alarm, so a read that would hang fails the test instead of stopping the suite.
TEST(LegacyImport, AFifoOrADeviceAtTheLegacyPathFailsTheImportAtOnce)
{
    // In this style the child process runs the test again from its start up to the statement under
    // test, so it makes its own folder and places its own FIFO or link there. It avoids carrying
    // on in a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> place;
        const char* outcome;
    };
    // The pattern leaves the folder and the quotation marks open with .* and pins the remaining
    // words. It is a named string because the cases keep only its c_str pointer.
    const std::string notRegular = "could not import workspace data at .*WorkspaceState.json: The file "
                                   ".*WorkspaceState.json.* be opened because it isn.* a regular file\\. "
                                   "The original file was not changed";
    // A dangling link counts as no file at all, so its load succeeds with an empty state; the
    // other two must be refused.
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, notRegular.c_str()},
        {"a link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         notRegular.c_str()},
        {"a dangling link", [](const std::string& path) { ASSERT_EQ(::symlink("nowhere.json", path.c_str()), 0); },
         "^loaded 0 repositories\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder.file("WorkspaceState.json");
        c.place(path);
        // Success and a store error both exit with 0, so it is the text on stderr that decides.
        // _Exit does not promise to flush streams, hence the explicit flush; the alarm signal
        // would end the child without an exit code.
        EXPECT_EXIT(
            {
                ::alarm(20);
                WorkspaceStateStore store(path, std::nullopt, nullptr);
                try {
                    std::fprintf(stderr, "loaded %zu repositories\n", store.load().repositories.size());
                } catch (const WorkspaceStateStoreError& error) {
                    std::fprintf(stderr, "%s\n", error.message().c_str());
                }
                std::fflush(stderr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), c.outcome);
        // lstat looks at the link itself; stat would follow it to the device or fail on the
        // dangling one.
        struct stat left {};
        ASSERT_EQ(::lstat(path.c_str(), &left), 0);
        EXPECT_FALSE(S_ISREG(left.st_mode));
        EXPECT_FALSE(std::filesystem::exists(folder.file("WorkspaceState-pre-sqlite-migration.json")));
    }
}

TEST_F(StoreFixture, MissingOrEmptyLegacyFilesImportNothing)
{
    // A missing file and one of zero bytes are treated alike: no backup, no importer call, and the
    // import is still recorded as done.
    for (bool empty : {false, true}) {
        TemporaryFolder other;
        std::string path = other.file("WorkspaceState.json");
        if (empty) std::ofstream(path).flush();
        int calls = 0;
        WorkspaceStateStore store(path, std::nullopt, [&](const WorkspacePreferences&) { ++calls; });
        EXPECT_EQ(store.load(), WorkspaceDatabaseState{});
        EXPECT_FALSE(std::filesystem::exists(store.migrationBackupURL()));
        EXPECT_EQ(calls, 0);
        // The document has the wrong shape, so reading it at all would make the later load throw.
        std::ofstream(path) << "{\"repositories\": 5}"; // placed later: ignored
        WorkspaceStateStore later(path, std::nullopt, nullptr);
        EXPECT_EQ(later.load(), WorkspaceDatabaseState{});
    }
    // In contrast, {} is a document with everything at its default: it is backed up and its
    // preferences reach the importer.
    writeLegacy("{}");
    makeStore()->load();
    ASSERT_TRUE(importedPreferences);
    EXPECT_EQ(*importedPreferences, WorkspacePreferences{});
    EXPECT_EQ(readFile(makeStore()->migrationBackupURL()), "{}");
}

TEST_F(StoreFixture, AnUndecodableLegacyFileFailsUntilRepaired)
{
    Dependencies::TestScope scope;
    const std::string broken = "{\"schemaVersion\": 3, \"repositories\": []}";
    writeLegacy(broken);
    auto store = makeStore();
    // The bootstrap finds the store through this dependency. When the preparation fails, no
    // default database may be left set.
    Dependencies::set(WorkspaceStateStoreKey{store});
    EXPECT_THROW(bootstrapWorkspaceDatabase(), WorkspaceStateStoreError);
    EXPECT_FALSE(defaultDatabase());

    // The error must be the same on a repeated load, not an empty state that looks like success.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto error = storeError([&] { store->load(); });
        EXPECT_EQ(error, WorkspaceStateStoreError::unreadableLegacyStore(
                             legacyPath, "The workspace data was written by a newer Tandril version (schema 3); "
                                         "this build supports schema 2."));
        EXPECT_EQ(error.message(), "Tandril could not import workspace data at " + legacyPath +
                                       ": The workspace data was written by a newer Tandril version (schema 3); "
                                       "this build supports schema 2. The original file was not changed.");
    }
    EXPECT_EQ(readFile(legacyPath), broken);
    EXPECT_FALSE(std::filesystem::exists(store->migrationBackupURL()));
    {
        // The schema migration has committed and the import has not, which is why a later load
        // runs the import again. The block drops this extra handle before the repair.
        auto pool = DatabasePool::open(store->databaseFileURL());
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*pool), std::vector<std::string>{"Create workspace schema"});
        pool->read([](sqlite::Connection& c) {
            EXPECT_EQ(c.scalarText("SELECT (SELECT count(*) FROM repositories) + (SELECT count(*) FROM workspaceTools)"),
                      "0");
        });
    }

    auto repository = makeRepository("repaired");
    WorkspaceState fixed({repository}, {}, {}, {}, {}, "/w", "{repo}", {});
    writeLegacy(toJson(fixed).dump());
    EXPECT_EQ(store->load().repositories, std::vector{repository});
    bootstrapWorkspaceDatabase();
    EXPECT_EQ(defaultDatabase(), store->database());
    // Clears the default again so that it does not carry over into later tests.
    setDefaultDatabase(nullptr);
}

TEST_F(StoreFixture, ImportFailuresNameTheirCauseInOrder)
{
    auto repository = makeRepository("r");
    auto missing = Uuid::random();
    TerminalSettings twice;
    TerminalEnvironmentVariable variable{Uuid::random(), "A", "1"};
    twice.environmentOverrides = {variable, variable};
    // backupWritten marks how far the import got: a document that cannot be decoded fails before
    // the copy is made, one that decodes but is inconsistent fails after it.
    struct Case {
        std::string document;
        std::string description;
        bool backupWritten;
    };
    // The last document has three faults, a doubled repository, an unknown collapsed id and
    // doubled variables, and the repository message must win.
    std::vector<Case> cases = {
        {"{\"schemaVersion\": 0}", "The workspace data uses invalid schema version 0.", false},
        {"not json", "The given data was not valid JSON.", false},
        {toJson(WorkspaceState({repository}, {}, {}, {}, {missing}, "/w", "{repo}", {})).dump(),
         "Tandril could not use workspace data because it is inconsistent: collapsed repository " +
             missing.toString() + " does not exist",
         true},
        {toJson(WorkspaceState({repository}, {}, {}, {}, {}, "/w", "{repo}", twice)).dump(),
         "Tandril could not use workspace data because it is inconsistent: duplicate terminal environment variable IDs",
         true},
        {toJson(WorkspaceState({repository, repository}, {}, {}, {}, {missing}, "/w", "{repo}", twice)).dump(),
         "Tandril could not use workspace data because it is inconsistent: duplicate repository IDs", true},
    };
    for (const auto& [document, description, backupWritten] : cases) {
        TemporaryFolder other;
        std::string path = other.file("WorkspaceState.json");
        std::ofstream(path) << document;
        WorkspaceStateStore store(path, std::nullopt, nullptr);
        try {
            store.load();
            ADD_FAILURE() << document;
        } catch (const WorkspaceStateStoreError& error) {
            EXPECT_NE(error.message().find(description), std::string::npos) << error.message();
        }
        EXPECT_EQ(std::filesystem::exists(store.migrationBackupURL()), backupWritten) << document;
        EXPECT_EQ(readFile(path), document);
    }
}

// Files written by the earlier versions may carry the version as "2.0".
TEST_F(StoreFixture, TheLegacySchemaVersionIsAWholeNumberHoweverItIsWritten)
{
    const auto repository = makeRepository("r");
    Json document = toJson(WorkspaceState({repository}, {}, {}, {}, {}, "/w", "{repo}", {}));
    struct Case {
        Json version;
        std::optional<std::string> failure; // none: imported; else part of the import's message
    };
    // A version counts by its value: 2.0 is accepted as 2, and 3.0 is read as 3 and refused as too
    // new. 2.5 has a fraction and "2" is text, so both fail as the wrong type before any version
    // comparison.
    const Case cases[] = {
        {Json(2), std::nullopt},
        {Json(2.0), std::nullopt},
        {Json(1.0), std::nullopt},
        {Json(3.0), "The workspace data was written by a newer Tandril version (schema 3); this build supports schema 2."},
        {Json(2.5), "Expected to decode Int but found number instead."},
        {Json("2"), "Expected to decode Int but found string instead."},
    };
    for (const auto& c : cases) {
        document["schemaVersion"] = c.version;
        SCOPED_TRACE(document.dump());
        TemporaryFolder other;
        const std::string path = other.file("WorkspaceState.json");
        std::ofstream(path) << document.dump();
        WorkspaceStateStore store(path, std::nullopt, nullptr);
        if (!c.failure) {
            EXPECT_EQ(store.load().repositories, std::vector{repository});
            continue;
        }
        const auto error = storeError([&] { store.load(); });
        EXPECT_NE(error.message().find(*c.failure), std::string::npos) << error.message();
        EXPECT_EQ(readFile(path), document.dump());
    }
}

TEST_F(StoreFixture, ACorrectedLegacyFileIsImportedAndBackedUpAgain)
{
    auto repository = makeRepository("r");
    auto missing = Uuid::random();
    // The collapsed id names no repository, so the document decodes but does not pass the
    // consistency check, which comes after the backup.
    std::string broken = toJson(WorkspaceState({repository}, {}, {}, {}, {missing}, "/w", "{repo}", {})).dump();
    writeLegacy(broken);
    auto store = makeStore();
    auto error = storeError([&] { store->load(); });
    EXPECT_EQ(error, WorkspaceStateStoreError::invalidWorkspaceState("collapsed repository " + missing.toString() +
                                                                     " does not exist"));
    EXPECT_EQ(readFile(store->migrationBackupURL()), broken);
    // Preferences are handed over only once the document has proved consistent, so a rejected one
    // leaves them alone.
    EXPECT_EQ(importerCalls, 0);

    std::string fixed = toJson(WorkspaceState({repository}, {}, {}, {}, {repository.id}, "/w", "{repo}", {})).dump();
    writeLegacy(fixed);
    EXPECT_EQ(store->load().repositories, std::vector{repository});
    // The backup of the rejected document is overwritten, so it matches the one that was really
    // imported.
    EXPECT_EQ(readFile(store->migrationBackupURL()), fixed);
    EXPECT_EQ(importerCalls, 1);
    EXPECT_EQ(importedPreferences->collapsedRepositoryIDs, std::set<Uuid>{repository.id});
}

TEST_F(StoreFixture, AFailingImporterRollsBackTheImportedRows)
{
    auto repository = makeRepository("r");
    writeLegacy(toJson(WorkspaceState({repository}, {}, {}, {}, {}, "/w", "{repo}", {})).dump());
    // Captured by reference, so the same store can fail once and succeed later.
    bool fail = true;
    WorkspaceStateStore store(legacyPath, std::nullopt, [&](const WorkspacePreferences&) {
        if (fail) throw std::runtime_error("defaults unavailable");
    });
    EXPECT_THROW(store.load(), std::runtime_error);
    {
        sqlite::Connection raw(store.databaseFileURL());
        // The count also shows that the table exists: the schema stays, while the imported rows
        // went back with the importer's exception.
        EXPECT_EQ(raw.scalarText("SELECT count(*) FROM repositories"), "0");
    }
    fail = false;
    EXPECT_EQ(store.load().repositories, std::vector{repository});
}

// MARK: WorkspaceState

TEST(WorkspaceStateDecoding, DefaultsVersionsAndShapes)
{
    auto empty = decodeJsonText<WorkspaceState>("{}");
    EXPECT_EQ(empty, WorkspaceState());
    EXPECT_EQ(empty.schemaVersion, 2);
    EXPECT_EQ(empty.worktreePathTemplate, "{repo}");
    EXPECT_EQ(empty.worktreesRootPath, WorkspacePreferences::defaultWorktreesRootPath());
    EXPECT_EQ(decodeJsonText<WorkspaceState>("{\"worktreePathTemplate\": null}").worktreePathTemplate, "{repo}");

    auto version1 = decodeJsonText<WorkspaceState>("{\"schemaVersion\": 1, \"hiddenWorktreePaths\": [\"/a\"]}");
    // Version 1 is accepted and written back as version 2; nine keys appear although the input had
    // two.
    EXPECT_EQ(toJson(version1)["schemaVersion"], 2);
    EXPECT_EQ(toJson(version1).size(), 9u);

    // Versions start at 1; zero and negative numbers get an error of their own, apart from the one
    // for newer versions.
    for (std::int64_t version : {0, -3}) {
        try {
            decodeJsonText<WorkspaceState>("{\"schemaVersion\": " + std::to_string(version) + "}");
            ADD_FAILURE();
        } catch (const WorkspaceStateCodingError& error) {
            EXPECT_EQ(error, WorkspaceStateCodingError(WorkspaceStateCodingError::InvalidSchemaVersion{version}));
        }
    }
    try {
        decodeJsonText<WorkspaceState>("{\"schemaVersion\": 3}");
        ADD_FAILURE();
    } catch (const WorkspaceStateCodingError& error) {
        EXPECT_EQ(error, WorkspaceStateCodingError(WorkspaceStateCodingError::UnsupportedSchemaVersion{3, 2}));
        EXPECT_EQ(error.message(), "The workspace data was written by a newer Tandril version (schema 3); this build "
                                   "supports schema 2.");
    }
    // Wrong shapes raise the general JSON error rather than a version error: text for a number, an
    // object for a list, an array for the whole document.
    EXPECT_THROW(decodeJsonText<WorkspaceState>("{\"schemaVersion\": \"2\"}"), JsonDecodingError);
    EXPECT_THROW(decodeJsonText<WorkspaceState>("{\"tools\": {}}"), JsonDecodingError);
    EXPECT_THROW(decodeJsonText<WorkspaceState>("[]"), JsonDecodingError);
}

TEST(WorkspaceStateDecoding, DefaultFileLiesInTheTandrilDataFolder)
{
    WorkspaceState::setApplicationDataFolder("/data/share/Tandril");
    EXPECT_EQ(WorkspaceState::defaultFileURL(), "/data/share/Tandril/WorkspaceState.json");
    WorkspaceState::setApplicationDataFolder("");
    // Checks only the name of the enclosing folder; what lies above it is left open.
    EXPECT_EQ(lastPathComponent(deletingLastPathComponent(WorkspaceState::defaultFileURL())), "Tandril");
}
