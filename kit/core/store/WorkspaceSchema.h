#pragma once

#include "core/store/Sqlite.h"

#include <array>
#include <string>

namespace tandril {

// The identifiers under which the workspace database's migrations are recorded.
inline constexpr const char* createWorkspaceSchemaMigration = "Create workspace schema";
inline constexpr const char* importLegacyWorkspaceStateMigration = "Import legacy workspace state";

// The four schema statements in the order they run: the repositories table, the commands
// table, the index on the commands' repository, the tools table.
const std::array<std::string, 4>& workspaceSchemaStatements();

// Runs the four statements; the first failure ends with its error.
void createWorkspaceSchema(sqlite::Connection& connection);

} // namespace tandril
