/*
 * Exercises the SQLite layer against real files: schema, migrations, pooled connections, bulk row
 * inserts and change observation. A test takes a fresh TemporaryFolder, opens a DatabasePool in
 * it, lets a DatabaseMigrator create the tables, and then works through the pool's read and write,
 * whose callbacks receive a sqlite::Connection. The migrator is given the schema first and a
 * replaceable second step, which is how tests inject failures and bad rows. A pool has to be
 * migrated before its tables can be used.
 */
#include "core/store/DatabaseMigrator.h"
#include "core/store/DatabasePool.h"
#include "core/store/RepositoryRecord.h"
#include "core/store/WorkspaceSchema.h"
#include "core/store/StoreTestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tandril;
using tandril::testing::TemporaryFolder;

namespace {

// Registration order is the order of application, so the schema stands first and the second body
// can already use its tables. The default body does nothing but is still recorded as applied,
// which is why a plain schemaDatabase reports two identifiers.
DatabaseMigrator schemaMigrator(std::function<void(sqlite::Connection&)> second = [](sqlite::Connection&) {})
{
    DatabaseMigrator migrator;
    migrator.registerMigration(createWorkspaceSchemaMigration, createWorkspaceSchema);
    migrator.registerMigration(importLegacyWorkspaceStateMigration, std::move(second));
    return migrator;
}

std::shared_ptr<DatabasePool> schemaDatabase(const TemporaryFolder& folder)
{
    auto pool = DatabasePool::open(folder.file("db.sqlite"));
    schemaMigrator().migrate(*pool);
    return pool;
}

// Only the name and position vary; the optional columns keep their defaults. The id is random, so
// two rows with the same name do not collide on the primary key.
RepositoryRecord repositoryRow(const std::string& name, std::int64_t position)
{
    RepositoryRecord record;
    record.id = Uuid::random();
    record.position = position;
    record.name = name;
    record.gitCommonDirectoryPath = "/src/" + name + "/.git";
    record.projectRootPath = "/src/" + name;
    record.storage = "standard";
    return record;
}

// The table name is spliced into the SQL because an identifier cannot be a bound parameter;
// callers pass literals. A count query yields one row even for an empty table, so the result can
// be dereferenced.
std::int64_t count(sqlite::Connection& connection, const std::string& table)
{
    return std::stoll(*connection.scalarText("SELECT count(*) FROM \"" + table + "\""));
}

} // namespace

TEST(WorkspaceSchema, CreatesTheExactSchemaTextAndRecordsBothMigrations)
{
    TemporaryFolder folder;
    auto pool = schemaDatabase(folder);
    // SQLite keeps the text of a CREATE statement in sqlite_master, so these strings pin spacing,
    // line breaks and quoting as well as the columns. Changing the whitespace inside a schema
    // statement is enough to fail the comparison.
    const char* expectedRepositories = "CREATE TABLE \"repositories\" (\n"
                                       "  \"id\" TEXT PRIMARY KEY NOT NULL,\n"
                                       "  \"position\" INTEGER NOT NULL,\n"
                                       "  \"name\" TEXT NOT NULL,\n"
                                       "  \"gitCommonDirectoryPath\" TEXT NOT NULL,\n"
                                       "  \"projectRootPath\" TEXT NOT NULL,\n"
                                       "  \"primaryWorktreePath\" TEXT,\n"
                                       "  \"storage\" TEXT NOT NULL CHECK (\"storage\" IN ('standard', 'bare')),\n"
                                       "  \"isBrakel\" INTEGER NOT NULL,\n"
                                       "  \"brakelConfigurationPath\" TEXT,\n"
                                       "  \"bookmarkData\" BLOB\n"
                                       ") STRICT";
    const char* expectedCommands =
        "CREATE TABLE \"repositoryCommands\" (\n"
        "  \"id\" TEXT PRIMARY KEY NOT NULL,\n"
        "  \"repositoryID\" TEXT NOT NULL REFERENCES \"repositories\"(\"id\") ON DELETE CASCADE,\n"
        "  \"position\" INTEGER NOT NULL,\n"
        "  \"name\" TEXT NOT NULL,\n"
        "  \"command\" TEXT NOT NULL\n"
        ") STRICT";
    const char* expectedIndex = "CREATE INDEX \"index_repositoryCommands_on_repositoryID\"\n"
                                "ON \"repositoryCommands\"(\"repositoryID\")";
    const char* expectedTools =
        "CREATE TABLE \"workspaceTools\" (\n"
        "  \"id\" TEXT PRIMARY KEY NOT NULL,\n"
        "  \"position\" INTEGER NOT NULL,\n"
        "  \"name\" TEXT NOT NULL,\n"
        "  \"commandName\" TEXT,\n"
        "  \"executablePath\" TEXT NOT NULL,\n"
        "  \"launchStyle\" TEXT NOT NULL CHECK (\"launchStyle\" IN ('application', 'executable')),\n"
        "  \"arguments\" TEXT NOT NULL,\n"
        "  \"hostApplicationPath\" TEXT,\n"
        "  \"bundleIdentifier\" TEXT,\n"
        "  \"closeWindowsBeforeLaunch\" INTEGER NOT NULL\n"
        ") STRICT";
    pool->read([&](sqlite::Connection& connection) {
        auto sqlOf = [&](const char* name) {
            auto statement = connection.prepare("SELECT sql FROM sqlite_master WHERE name = ?");
            statement.bind(1, std::string_view(name));
            EXPECT_TRUE(statement.step()) << name;
            return statement.columnText(0);
        };
        EXPECT_EQ(sqlOf("repositories"), expectedRepositories);
        EXPECT_EQ(sqlOf("repositoryCommands"), expectedCommands);
        EXPECT_EQ(sqlOf("index_repositoryCommands_on_repositoryID"), expectedIndex);
        EXPECT_EQ(sqlOf("workspaceTools"), expectedTools);
        // Creation order is the order of the statements.
        auto order = connection.prepare("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                        "AND name <> 'tandril_migrations' ORDER BY rowid");
        // Names starting with sqlite_ are left out because SQLite adds its own indexes for the
        // TEXT primary keys, and the migrator's bookkeeping table because it is no part of the
        // schema.
        std::vector<std::string> names;
        while (order.step()) names.push_back(order.columnText(0));
        EXPECT_EQ(names, (std::vector<std::string>{"repositories", "repositoryCommands",
                                                   "index_repositoryCommands_on_repositoryID", "workspaceTools"}));
    });
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*pool),
              (std::vector<std::string>{"Create workspace schema", "Import legacy workspace state"}));
}

TEST(DatabasePool, EveryConnectionUsesWalAndForeignKeys)
{
    TemporaryFolder folder;
    auto pool = schemaDatabase(folder);
    // SQLite holds foreign_keys and synchronous per connection rather than in the file, so the
    // pool has to set them on each connection it opens; WAL mode is kept in the file. Both sides
    // are asked because reads and writes may use different connections.
    pool->write([](sqlite::Connection& connection) {
        EXPECT_EQ(connection.scalarText("PRAGMA foreign_keys"), "1");
        EXPECT_EQ(connection.scalarText("PRAGMA synchronous"), "1"); // NORMAL
    });
    pool->read([](sqlite::Connection& connection) {
        EXPECT_EQ(connection.scalarText("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(connection.scalarText("PRAGMA foreign_keys"), "1");
    });
}

TEST(WorkspaceSchema, ConstraintsRefuseBadRowsAndDeletionsCascade)
{
    TemporaryFolder folder;
    auto pool = schemaDatabase(folder);
    // Runs a write that must fail. The cases below break a CHECK, a foreign key and a column type,
    // yet all are compared with the primary code SQLITE_CONSTRAINT, which does not tell which
    // constraint fired. Each body therefore has to be wrong in one way only.
    auto expectConstraint = [&](const std::function<void(sqlite::Connection&)>& body) {
        try {
            pool->write(body);
            ADD_FAILURE() << "the write went through";
        } catch (const sqlite::Error& error) {
            EXPECT_EQ(error.code(), SQLITE_CONSTRAINT) << error.what();
        }
    };
    auto capitalStorage = repositoryRow("a", 0);
    capitalStorage.storage = "Standard";
    expectConstraint([&](sqlite::Connection& c) { insertAllRows(c, std::vector{capitalStorage}); });
    expectConstraint([&](sqlite::Connection& c) {
        auto insert = c.prepare("INSERT INTO repositoryCommands VALUES (?, ?, 0, 'n', 'c')");
        // The bound string is a temporary that is gone by the time run() executes, so it goes
        // through bindCopy; the strings given to plain bind in these tests outlive their
        // statement.
        insert.bindCopy(1, Uuid::random().toLowerString());
        insert.bindCopy(2, Uuid::random().toLowerString());
        insert.run();
    });
    // STRICT: text in an INTEGER column is refused.
    expectConstraint([&](sqlite::Connection& c) {
        c.execute("INSERT INTO workspaceTools VALUES ('x', 'first', 'n', NULL, '/bin/x', 'executable', '', NULL, "
                  "NULL, 0)");
    });

    auto repository = repositoryRow("kept", 0);
    pool->write([&](sqlite::Connection& c) {
        insertAllRows(c, std::vector{repository});
        auto insert = c.prepare("INSERT INTO repositoryCommands VALUES (?, ?, 0, 'n', 'c')");
        insert.bindCopy(1, Uuid::random().toLowerString());
        insert.bindCopy(2, repository.id.toLowerString());
        insert.run();
    });
    pool->write([](sqlite::Connection& c) { c.execute("DELETE FROM repositories"); });
    pool->read([](sqlite::Connection& c) { EXPECT_EQ(count(c, "repositoryCommands"), 0); });
}

TEST(DatabaseMigrator, RunsOnlyPendingMigrationsAndAFailedOneLeavesNoTrace)
{
    TemporaryFolder folder;
    int secondRuns = 0;
    bool secondFails = true;
    // Creates its table before throwing, so a missing rollback would show up as a leftover scratch
    // table and would also make the retry fail on CREATE TABLE.
    auto second = [&](sqlite::Connection& connection) {
        ++secondRuns;
        connection.execute("CREATE TABLE scratch (x INTEGER)");
        if (secondFails) throw std::runtime_error("import failed");
    };
    {
        auto pool = DatabasePool::open(folder.file("db.sqlite"));
        EXPECT_THROW(schemaMigrator(second).migrate(*pool), std::runtime_error);
        // Each migration commits on its own: the schema stays recorded while the failed second one
        // is undone.
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*pool), std::vector<std::string>{"Create workspace schema"});
        pool->read([](sqlite::Connection& c) {
            EXPECT_EQ(c.scalarText("SELECT count(*) FROM sqlite_master WHERE name = 'scratch'"), "0");
            EXPECT_EQ(c.scalarText("PRAGMA foreign_keys"), "1");
        });
    }
    secondFails = false;
    auto pool = DatabasePool::open(folder.file("db.sqlite"));
    schemaMigrator(second).migrate(*pool); // the schema is not created again, or this would fail
    schemaMigrator(second).migrate(*pool);
    // One failed run plus one successful run; the third migrate call finds nothing pending, so the
    // count stays at 2.
    EXPECT_EQ(secondRuns, 2);
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*pool).size(), 2u);
}

TEST(DatabaseMigrator, ChecksForeignKeysOnceBeforeCommit)
{
    TemporaryFolder folder;
    auto pool = DatabasePool::open(folder.file("db.sqlite"));
    auto repositoryID = Uuid::random().toLowerString();
    // In an ordinary write this first insert would be refused at once. A migration is instead
    // judged by its state at the end, so rows may arrive in any order as long as the references
    // hold before the commit.
    auto commandsFirst = [&](sqlite::Connection& c) {
        // The command goes in before its repository: fine within the migration.
        auto command = c.prepare("INSERT INTO repositoryCommands VALUES ('c1', ?, 0, 'n', 'c')");
        command.bind(1, std::string_view(repositoryID));
        command.run();
        auto repository = repositoryRow("r", 0);
        repository.id = *Uuid::parse(repositoryID);
        insertAllRows(c, std::vector{repository});
    };
    schemaMigrator(commandsFirst).migrate(*pool);

    TemporaryFolder other;
    auto dangling = DatabasePool::open(other.file("db.sqlite"));
    auto danglingBody = [](sqlite::Connection& c) {
        c.execute("INSERT INTO repositoryCommands VALUES ('c1', 'nobody', 0, 'n', 'c')");
    };
    // The id 'nobody' matches no repository, so the check at the end throws. Only the second
    // migration is undone: the schema remains applied, which gives the size of 1, and the row is
    // gone.
    EXPECT_THROW(schemaMigrator(danglingBody).migrate(*dangling), ForeignKeyViolation);
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*dangling).size(), 1u);
    dangling->read([](sqlite::Connection& c) { EXPECT_EQ(count(c, "repositoryCommands"), 0); });
}

TEST(TableRecords, ManyRowsBindValuesAsParametersAndSplitPastTheVariableLimit)
{
    TemporaryFolder folder;
    auto pool = schemaDatabase(folder);
    std::vector<RepositoryRecord> rows;
    for (int i = 0; i < 23; ++i) rows.push_back(repositoryRow("r" + std::to_string(i), i));
    // The quote would close a string literal if names were pasted into the SQL; bound as a
    // parameter, it comes back unchanged.
    rows[3].name = "x'); DROP TABLE repositories; --";
    rows[4].bookmarkData = Bytes{};          // an empty blob stays a blob
    rows[5].bookmarkData = Bytes{0, 1, 255}; // bytes come back as stored
    rows[6].isBrakel = true;
    pool->write([&](sqlite::Connection& c) {
        // The table has 10 columns, so 25 variables leave room for two whole rows, and the 23 rows
        // take 12 statements with a single row in the last. The limit belongs to the connection,
        // which stays in the pool, hence the reset after the insert.
        sqlite3_limit(c.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 25); // two rows per statement
        insertAllRows(c, rows);
        sqlite3_limit(c.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 32766);
    });
    auto stored = pool->read([](sqlite::Connection& c) { return fetchAllOrderedByPosition<RepositoryRecord>(c); });
    EXPECT_EQ(stored, rows);

    // A row that cannot be decoded fails the whole fetch.
    pool->write([](sqlite::Connection& c) { c.execute("UPDATE repositories SET id = 'not-a-uuid' WHERE position = 7"); });
    // Twenty-two rows are still readable, yet the fetch throws rather than returning them without
    // the damaged one.
    EXPECT_THROW(pool->read([](sqlite::Connection& c) { return fetchAllOrderedByPosition<RepositoryRecord>(c); }),
                 RowDecodingError);
}

TEST(DatabasePool, ObservationFollowsCommitsIncludingWholeTableDeletes)
{
    TemporaryFolder folder;
    auto pool = schemaDatabase(folder);
    std::mutex mutex;
    std::condition_variable delivered;
    std::vector<std::int64_t> counts;
    std::thread::id deliveryThread;
    auto observation = pool->observe({"repositories"}, [&](DatabasePool& database) {
        auto n = database.read([](sqlite::Connection& c) { return count(c, "repositories"); });
        std::lock_guard lock(mutex);
        counts.push_back(n);
        deliveryThread = std::this_thread::get_id();
        delivered.notify_all();
        return true;
    });
    // Checks the predicate before sleeping, so a delivery that came earlier is not missed. A false
    // result means ten seconds passed without the n-th delivery.
    auto waitFor = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        return delivered.wait_for(lock, std::chrono::seconds(10), [&] { return counts.size() >= n; });
    };
    // If the insert ran before the initial delivery, the first count could already be 2 and the
    // expected sequence would not be certain.
    ASSERT_TRUE(waitFor(1));
    pool->write([](sqlite::Connection& c) { insertAllRows(c, std::vector{repositoryRow("a", 0), repositoryRow("b", 1)}); });
    ASSERT_TRUE(waitFor(2));
    pool->write([](sqlite::Connection& c) { c.execute("CREATE TABLE unrelated (x)"); c.execute("INSERT INTO unrelated VALUES (1)"); });
    // Deletes and then throws, so nothing is committed. Like the write to the unrelated table
    // before it, this must cause no delivery; either would add an extra 2 to the counts.
    EXPECT_THROW(pool->write([](sqlite::Connection& c) {
        c.execute("DELETE FROM repositories");
        throw std::runtime_error("rolled back");
    }), std::runtime_error);
    pool->write([](sqlite::Connection& c) { c.execute("DELETE FROM repositories"); }); // no update hook fires here
    ASSERT_TRUE(waitFor(3));
    observation->cancel();
    observation->cancel();
    pool->write([](sqlite::Connection& c) { insertAllRows(c, std::vector{repositoryRow("c", 0)}); });
    // That something does not happen can only be watched for a while: a delivery after the cancel
    // would append a 1 during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 2, 0}));
    EXPECT_NE(deliveryThread, std::this_thread::get_id());
}
