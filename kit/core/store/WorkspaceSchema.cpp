/*
 * Builds the SQL that creates the workspace tables and runs it on a given connection. The
 * statements are assembled once, kept for the life of the process and executed in array order.
 */
#include "core/store/WorkspaceSchema.h"

#include <initializer_list>

namespace tandril {
namespace {

// The name is put between quotes without escaping, so it must not contain a double quote itself.
std::string createTable(const char* name, std::initializer_list<const char*> columns)
{
    std::string sql = std::string("CREATE TABLE \"") + name + "\" (";
    std::size_t index = 0;
    for (const char* column : columns) {
        sql += "\n  ";
        sql += column;
        // The index is raised before the comparison, so with three columns a comma follows the
        // first and second only; SQLite rejects a trailing one.
        if (++index < columns.size()) sql += ",";
    }
    // STRICT makes SQLite refuse a value that cannot be converted to the declared column type,
    // which suits the type checks made when rows are read.
    sql += "\n) STRICT";
    return sql;
}

} // namespace

const std::array<std::string, 4>& workspaceSchemaStatements()
{
    // The index must come after its table. SQLite does not index a referencing column by itself,
    // so without this index a cascading delete would scan all commands. The cascade and the
    // reference check take effect only on connections with foreign keys enabled.
    static const std::array<std::string, 4> statements = {
        createTable("repositories",
                    {
                        R"("id" TEXT PRIMARY KEY NOT NULL)",
                        R"("position" INTEGER NOT NULL)",
                        R"("name" TEXT NOT NULL)",
                        R"("gitCommonDirectoryPath" TEXT NOT NULL)",
                        R"("projectRootPath" TEXT NOT NULL)",
                        R"("primaryWorktreePath" TEXT)",
                        R"("storage" TEXT NOT NULL CHECK ("storage" IN ('standard', 'bare')))",
                        R"("isBrakel" INTEGER NOT NULL)",
                        R"("brakelConfigurationPath" TEXT)",
                        R"("bookmarkData" BLOB)",
                    }),
        createTable("repositoryCommands",
                    {
                        R"("id" TEXT PRIMARY KEY NOT NULL)",
                        R"("repositoryID" TEXT NOT NULL REFERENCES "repositories"("id") ON DELETE CASCADE)",
                        R"("position" INTEGER NOT NULL)",
                        R"("name" TEXT NOT NULL)",
                        R"("command" TEXT NOT NULL)",
                    }),
        std::string("CREATE INDEX \"index_repositoryCommands_on_repositoryID\"\n"
                    "ON \"repositoryCommands\"(\"repositoryID\")"),
        createTable("workspaceTools",
                    {
                        R"("id" TEXT PRIMARY KEY NOT NULL)",
                        R"("position" INTEGER NOT NULL)",
                        R"("name" TEXT NOT NULL)",
                        R"("commandName" TEXT)",
                        R"("executablePath" TEXT NOT NULL)",
                        R"("launchStyle" TEXT NOT NULL CHECK ("launchStyle" IN ('application', 'executable')))",
                        R"("arguments" TEXT NOT NULL)",
                        R"("hostApplicationPath" TEXT)",
                        R"("bundleIdentifier" TEXT)",
                        R"("closeWindowsBeforeLaunch" INTEGER NOT NULL)",
                    }),
    };
    return statements;
}

void createWorkspaceSchema(sqlite::Connection& connection)
{
    // No statement says IF NOT EXISTS, so running this again on a database that has the tables
    // fails.
    for (const auto& statement : workspaceSchemaStatements()) {
        connection.execute(statement);
    }
}

} // namespace tandril
