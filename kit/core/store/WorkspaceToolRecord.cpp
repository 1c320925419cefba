/*
 * Converts a workspace tool to a table row and back. Saving goes through from() and then
 * bindColumns(); loading goes through decodeRow() and then workspaceTool(). The column list, the
 * bind offsets and the read indexes share one order, from id at 0 to closeWindowsBeforeLaunch at
 * 9, so a column that is added or moved must change in all three.
 */
#include "core/store/WorkspaceToolRecord.h"

#include "core/store/WorkspaceStateStoreError.h"

namespace tandril {

const std::vector<const char*>& WorkspaceToolRecord::databaseColumns()
{
    static const std::vector<const char*> columns = {
        "id",        "position",            "name",             "commandName",             "executablePath",
        "launchStyle", "arguments",         "hostApplicationPath", "bundleIdentifier",     "closeWindowsBeforeLaunch",
    };
    return columns;
}

WorkspaceToolRecord WorkspaceToolRecord::from(const WorkspaceTool& tool, std::int64_t position)
{
    WorkspaceToolRecord record;
    record.id = tool.id;
    record.position = position;
    record.name = tool.name;
    record.commandName = tool.commandName;
    record.executablePath = tool.executablePath;
    record.launchStyle = std::string(rawValue(tool.launchStyle));
    record.arguments = tool.arguments;
    record.hostApplicationPath = tool.hostApplicationPath;
    record.bundleIdentifier = tool.bundleIdentifier;
    record.closeWindowsBeforeLaunch = tool.closeWindowsBeforeLaunch;
    return record;
}

// The position is not handed back, so a caller that needs the order must take it from the records.
WorkspaceTool WorkspaceToolRecord::workspaceTool() const
{
    auto style = WorkspaceToolLaunchStyleFromRawValue(launchStyle);
    // An unknown style fails the whole conversion before any field is copied, and the error
    // carries the table, the column and the text found.
    if (!style) throw WorkspaceStateStoreError::invalidDatabaseValue(databaseTableName, "launchStyle", launchStyle);
    WorkspaceTool tool;
    tool.id = id;
    tool.name = name;
    tool.commandName = commandName;
    tool.executablePath = executablePath;
    tool.launchStyle = *style;
    tool.arguments = arguments;
    tool.hostApplicationPath = hostApplicationPath;
    tool.bundleIdentifier = bundleIdentifier;
    tool.closeWindowsBeforeLaunch = closeWindowsBeforeLaunch;
    return tool;
}

// `first` is the parameter index of the id. SQLite counts parameters from 1, so with first = 1 the
// id goes to 1 and closeWindowsBeforeLaunch to 10, whereas decodeRow() counts its columns from 0.
void WorkspaceToolRecord::bindColumns(sqlite::Statement& statement, int first) const
{
    // The lowercase text is made for this call and is not a field of the record, hence the copying
    // bind.
    statement.bindCopy(first, id.toLowerString());
    statement.bind(first + 1, position);
    statement.bind(first + 2, std::string_view(name));
    statement.bind(first + 3, commandName);
    statement.bind(first + 4, std::string_view(executablePath));
    statement.bind(first + 5, std::string_view(launchStyle));
    statement.bind(first + 6, std::string_view(arguments));
    statement.bind(first + 7, hostApplicationPath);
    statement.bind(first + 8, bundleIdentifier);
    statement.bind(first + 9, closeWindowsBeforeLaunch);
}

WorkspaceToolRecord WorkspaceToolRecord::decodeRow(const sqlite::Statement& row)
{
    RowReader read(row, databaseTableName, databaseColumns());
    WorkspaceToolRecord record;
    record.id = read.uuid(0);
    record.position = read.integer(1);
    record.name = read.text(2);
    record.commandName = read.optionalText(3);
    record.executablePath = read.text(4);
    // Kept as raw text: a row with an unknown style still decodes, and fails only in
    // workspaceTool().
    record.launchStyle = read.text(5);
    record.arguments = read.text(6);
    record.hostApplicationPath = read.optionalText(7);
    record.bundleIdentifier = read.optionalText(8);
    record.closeWindowsBeforeLaunch = read.boolean(9);
    return record;
}

} // namespace tandril
