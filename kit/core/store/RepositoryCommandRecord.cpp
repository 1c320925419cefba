/*
 * Converts a repository command to and from its table row. The column list, the struct's fields,
 * the bound parameters and the decoded indices all share one order and must change together.
 */
#include "core/store/RepositoryCommandRecord.h"

namespace tandril {

const std::vector<const char*>& RepositoryCommandRecord::databaseColumns()
{
    static const std::vector<const char*> columns = {"id", "repositoryID", "position", "name", "command"};
    return columns;
}

RepositoryCommandRecord RepositoryCommandRecord::from(const RepositoryCommand& command, std::int64_t position)
{
    return {command.id, command.repositoryID, position, command.name, command.command};
}

RepositoryCommand RepositoryCommandRecord::repositoryCommand() const
{
    // The position is dropped, so callers must keep the row order themselves.
    return {id, repositoryID, name, command};
}

void RepositoryCommandRecord::bindColumns(sqlite::Statement& statement, int first) const
{
    // Parameters count from first and decoded columns from 0: with first = 1, position is
    // parameter 3 but column 2.
    statement.bindCopy(first, id.toLowerString());
    statement.bindCopy(first + 1, repositoryID.toLowerString());
    statement.bind(first + 2, position);
    statement.bind(first + 3, std::string_view(name));
    statement.bind(first + 4, std::string_view(command));
}

RepositoryCommandRecord RepositoryCommandRecord::decodeRow(const sqlite::Statement& row)
{
    RowReader read(row, databaseTableName, databaseColumns());
    return {read.uuid(0), read.uuid(1), read.integer(2), read.text(3), read.text(4)};
}

} // namespace tandril
