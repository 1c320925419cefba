/*
 * Reads typed values out of a fetched row and builds the SQL text for whole-table operations. The
 * required readers check SQLite's stored type before taking the value, so a mismatch becomes a
 * RowDecodingError instead of a silent conversion by SQLite. The SQL builders put in quoted
 * identifiers only; the values are left to bound parameters.
 */
#include "core/store/TableRecord.h"

#include <sqlite3.h>

namespace tandril {

// The base class is initialised before the members, so the message copies the strings before they
// are moved from.
RowDecodingError::RowDecodingError(std::string table, std::string column, std::string reason)
    : std::runtime_error("Could not decode column \"" + column + "\" of table \"" + table + "\": " + reason)
    , table_(std::move(table))
    , column_(std::move(column))
    , reason_(std::move(reason))
{
}

void RowReader::fail(int column, const std::string& reason) const
{
    // at() turns an index outside the column list into std::out_of_range rather than a read past
    // its end.
    throw RowDecodingError(table_, columns_.at(static_cast<std::size_t>(column)), reason);
}

void RowReader::requireType(int column, int type, const char* expected) const
{
    int found = row_.columnType(column);
    if (found == type) return;
    if (found == SQLITE_NULL) fail(column, std::string("expected ") + expected + " but found NULL");
    fail(column, std::string("expected ") + expected);
}

Uuid RowReader::uuid(int column) const
{
    std::string stored = text(column);
    auto parsed = Uuid::parse(stored);
    if (!parsed) fail(column, "invalid UUID text \"" + stored + "\"");
    return *parsed;
}

std::string RowReader::text(int column) const
{
    requireType(column, SQLITE_TEXT, "text");
    return row_.columnText(column);
}

std::optional<std::string> RowReader::optionalText(int column) const
{
    // NULL has to be tested first, because text() rejects it.
    if (row_.isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t RowReader::integer(int column) const
{
    requireType(column, SQLITE_INTEGER, "an integer");
    return row_.columnInt64(column);
}

std::optional<Bytes> RowReader::optionalBlob(int column) const
{
    if (row_.isNull(column)) return std::nullopt;
    requireType(column, SQLITE_BLOB, "a blob");
    return row_.columnBlob(column);
}

namespace records {

std::string columnList(const std::vector<const char*>& columns)
{
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) list += ", ";
        list += sqlite::quoteIdentifier(columns[i]);
    }
    return list;
}

std::string insertSQL(const char* table, const std::vector<const char*>& columns, std::size_t rows)
{
    std::string row = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) row += i ? ", ?" : "?";
    row += ")";
    std::string sql = "INSERT INTO " + sqlite::quoteIdentifier(table) + " (" + columnList(columns) + ") VALUES ";
    // The extra 2 per row is the ", " separator. Two columns and two rows end in "VALUES (?, ?),
    // (?, ?)".
    sql.reserve(sql.size() + rows * (row.size() + 2));
    for (std::size_t i = 0; i < rows; ++i) {
        if (i) sql += ", ";
        sql += row;
    }
    return sql;
}

} // namespace records
} // namespace tandril
