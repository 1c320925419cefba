#pragma once

#include "core/RepositoryCommand.h"
#include "core/store/TableRecord.h"

namespace tandril {

// One row of "repositoryCommands"; fields in column order. `position` counts over the saved
// list of all commands of all repositories.
struct RepositoryCommandRecord {
    Uuid id;
    Uuid repositoryID;
    std::int64_t position = 0;
    std::string name;
    std::string command;

    static constexpr const char* databaseTableName = "repositoryCommands";
    static const std::vector<const char*>& databaseColumns();

    static RepositoryCommandRecord from(const RepositoryCommand& command, std::int64_t position);
    RepositoryCommand repositoryCommand() const;

    void bindColumns(sqlite::Statement& statement, int firstIndex) const;
    static RepositoryCommandRecord decodeRow(const sqlite::Statement& row);

    bool operator==(const RepositoryCommandRecord&) const = default;
};

} // namespace tandril
