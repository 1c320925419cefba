/*
 * Brings a SQLite database up to date by running registered migrations that its bookkeeping table
 * does not yet list. For each one, migrate turns foreign keys off, runs the body and records the
 * identifier in one transaction, checks the foreign keys and commits. A failure rolls back that
 * migration alone; those committed before it stay applied, and a later run resumes after them.
 * appliedIdentifiers reads the same table without creating it.
 */
#include "core/store/DatabaseMigrator.h"

#include <sqlite3.h>

#include <set>

namespace tandril {
namespace {

void ensureBookkeeping(sqlite::Connection& connection)
{
    connection.execute(std::string("CREATE TABLE IF NOT EXISTS ") +
                       sqlite::quoteIdentifier(DatabaseMigrator::bookkeepingTable) +
                       " (\"identifier\" TEXT NOT NULL PRIMARY KEY)");
}

std::vector<std::string> recordedIdentifiers(sqlite::Connection& connection)
{
    std::vector<std::string> identifiers;
    // Rows are added one by one as migrations commit, so rowid order is the order of application;
    // the text key alone would sort alphabetically.
    auto statement = connection.prepare(std::string("SELECT \"identifier\" FROM ") +
                                        sqlite::quoteIdentifier(DatabaseMigrator::bookkeepingTable) +
                                        " ORDER BY rowid");
    while (statement.step()) identifiers.push_back(statement.columnText(0));
    return identifiers;
}

// Lets a read-only caller tell a database that was never migrated from one with records, without
// creating the table.
bool hasBookkeeping(sqlite::Connection& connection)
{
    auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    statement.bind(1, std::string_view(DatabaseMigrator::bookkeepingTable));
    return statement.step();
}

} // namespace

ForeignKeyViolation::ForeignKeyViolation(std::string table, std::string parent)
    : sqlite::Error(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY,
                    "FOREIGN KEY constraint failed: a row of " + table + " references a missing row of " + parent)
    , table_(std::move(table))
    , parent_(std::move(parent))
{
}

// Identifiers are not compared here. If one is registered twice, the first body runs and migrate
// skips the second.
void DatabaseMigrator::registerMigration(std::string identifier, Body body)
{
    migrations_.push_back({std::move(identifier), std::move(body)});
}

void DatabaseMigrator::migrate(DatabasePool& pool) const
{
    // Runs without a surrounding transaction because each migration begins its own, and SQLite
    // does not nest BEGIN.
    pool.writeWithoutTransaction([&](sqlite::Connection& connection) {
        ensureBookkeeping(connection);
        auto recorded = recordedIdentifiers(connection);
        std::set<std::string> applied(recorded.begin(), recorded.end());
        for (const auto& migration : migrations_) {
            if (applied.contains(migration.identifier)) continue;
            // Foreign keys can only be switched outside a transaction; the check before the
            // commit stands in for the statement-by-statement one.
            connection.execute("PRAGMA foreign_keys = OFF");
            try {
                // IMMEDIATE takes the write lock at the start, so a competing writer is met before
                // the body has done any work.
                connection.execute("BEGIN IMMEDIATE");
                // The body must leave this transaction open; committing inside it would separate
                // its changes from the record below.
                migration.body(connection);
                auto record = connection.prepare(std::string("INSERT INTO ") +
                                                 sqlite::quoteIdentifier(bookkeepingTable) +
                                                 " (\"identifier\") VALUES (?)");
                record.bind(1, std::string_view(migration.identifier));
                record.run();
                auto check = connection.prepare("PRAGMA foreign_key_check");
                if (check.step()) {
                    throw ForeignKeyViolation(check.columnText(0), check.columnText(2));
                }
                connection.execute("COMMIT");
            } catch (...) {
                // SQLite ends the transaction by itself on some errors, and BEGIN may have failed,
                // so there may be nothing left to roll back. An error from ROLLBACK is dropped so
                // that the original one reaches the caller.
                if (connection.isInTransaction()) {
                    try {
                        connection.execute("ROLLBACK");
                    } catch (const sqlite::Error&) {
                    }
                }
                connection.forgetWrittenTables();
                connection.execute("PRAGMA foreign_keys = ON");
                throw;
            }
            connection.execute("PRAGMA foreign_keys = ON");
            applied.insert(migration.identifier);
        }
    });
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(DatabasePool& pool)
{
    return pool.read([](sqlite::Connection& connection) {
        // Without the table the SELECT could not be prepared, so an unmigrated database gives an
        // empty list instead of an error.
        if (!hasBookkeeping(connection)) return std::vector<std::string>{};
        return recordedIdentifiers(connection);
    });
}

} // namespace tandril
