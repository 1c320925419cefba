#pragma once

#include "core/WorkspaceTool.h"
#include "core/store/TableRecord.h"

namespace tandril {

// One row of "workspaceTools"; fields in column order.
struct WorkspaceToolRecord {
    Uuid id;
    std::int64_t position = 0;
    std::string name;
    std::optional<std::string> commandName;
    std::string executablePath;
    std::string launchStyle; // "application" or "executable"
    std::string arguments;
    std::optional<std::string> hostApplicationPath;
    std::optional<std::string> bundleIdentifier;
    bool closeWindowsBeforeLaunch = false;

    static constexpr const char* databaseTableName = "workspaceTools";
    static const std::vector<const char*>& databaseColumns();

    static WorkspaceToolRecord from(const WorkspaceTool& tool, std::int64_t position);
    // Fails with the store's invalidDatabaseValue for a launch style that names no case.
    WorkspaceTool workspaceTool() const;

    void bindColumns(sqlite::Statement& statement, int firstIndex) const;
    static WorkspaceToolRecord decodeRow(const sqlite::Statement& row);

    bool operator==(const WorkspaceToolRecord&) const = default;
};

} // namespace tandril
