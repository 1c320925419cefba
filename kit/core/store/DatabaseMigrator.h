#pragma once

#include "core/store/DatabasePool.h"

#include <functional>
#include <string>
#include <vector>

namespace tandril {

// Migrations registered under identifiers and run in registration order. Each pending one
// runs in its own transaction that also records its identifier, so it either completes and is
// recorded or leaves no trace. Foreign keys are checked once, just before each commit.
class DatabaseMigrator {
public:
    using Body = std::function<void(sqlite::Connection&)>;

    // The bookkeeping table that holds the identifiers of applied migrations.
    static constexpr const char* bookkeepingTable = "tandril_migrations";

    void registerMigration(std::string identifier, Body body);
    // Runs the migrations not yet recorded; the first failure ends the run with its error.
    void migrate(DatabasePool& pool) const;
    // The identifiers recorded in the database, in the order they were applied.
    static std::vector<std::string> appliedIdentifiers(DatabasePool& pool);

private:
    struct Migration {
        std::string identifier;
        Body body;
    };
    std::vector<Migration> migrations_;
};

// A foreign-key violation found when a migration was about to commit.
class ForeignKeyViolation : public sqlite::Error {
public:
    ForeignKeyViolation(std::string table, std::string parent);
    const std::string& table() const { return table_; }
    const std::string& parent() const { return parent_; }

private:
    std::string table_;
    std::string parent_;
};

} // namespace tandril
