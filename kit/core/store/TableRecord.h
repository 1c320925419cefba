#pragma once

// What the workspace records share: reading typed columns from a fetched row, and the three
// whole-table operations the store uses (fetch ordered by position, delete all, insert many).
//
// A record type R provides
//   static constexpr const char* databaseTableName;
//   static const std::vector<const char*>& databaseColumns();  // field order
//   void bindColumns(sqlite::Statement&, int firstIndex) const;   // every column, field order
//   static R decodeRow(const sqlite::Statement&);                  // columns in field order

#include "core/Json.h"
#include "core/Uuid.h"
#include "core/store/Sqlite.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandril {

// A fetched row that does not fit its record: a NULL in a required column, a value of the
// wrong kind, or an identifier that is no UUID. The whole fetch fails with it.
class RowDecodingError : public std::runtime_error {
public:
    RowDecodingError(std::string table, std::string column, std::string reason);
    const std::string& table() const { return table_; }
    const std::string& column() const { return column_; }
    const std::string& reason() const { return reason_; }

private:
    std::string table_;
    std::string column_;
    std::string reason_;
};

// Typed reads of one column of the current row, failing with RowDecodingError.
class RowReader {
public:
    RowReader(const sqlite::Statement& row, const char* table, const std::vector<const char*>& columns)
        : row_(row), table_(table), columns_(columns)
    {
    }

    Uuid uuid(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    bool boolean(int column) const { return integer(column) != 0; }
    std::optional<Bytes> optionalBlob(int column) const;

private:
    [[noreturn]] void fail(int column, const std::string& reason) const;
    void requireType(int column, int type, const char* expected) const;

    const sqlite::Statement& row_;
    const char* table_;
    const std::vector<const char*>& columns_;
};

namespace records {

std::string columnList(const std::vector<const char*>& columns);
// "INSERT INTO t (columns) VALUES (?, ...), (?, ...)" for `rows` rows.
std::string insertSQL(const char* table, const std::vector<const char*>& columns, std::size_t rows);

} // namespace records

// Every row of the record's table, ordered by "position" ascending.
template <class Record>
std::vector<Record> fetchAllOrderedByPosition(sqlite::Connection& connection)
{
    auto statement = connection.prepare("SELECT " + records::columnList(Record::databaseColumns()) + " FROM " +
                                        sqlite::quoteIdentifier(Record::databaseTableName) +
                                        " ORDER BY \"position\" ASC");
    std::vector<Record> result;
    while (statement.step()) result.push_back(Record::decodeRow(statement));
    return result;
}

template <class Record>
void deleteAllRows(sqlite::Connection& connection)
{
    connection.execute("DELETE FROM " + sqlite::quoteIdentifier(Record::databaseTableName));
}

// Inserts the records in their order with as few statements as SQLite's limit on bound
// parameters allows (one, for any workspace of ordinary size). Nothing for an empty list.
template <class Record>
void insertAllRows(sqlite::Connection& connection, const std::vector<Record>& rows)
{
    if (rows.empty()) return;
    const auto& columns = Record::databaseColumns();
    const std::size_t width = columns.size();
    const std::size_t limit = static_cast<std::size_t>(std::max(connection.variableLimit(), 1));
    const std::size_t perStatement = std::max<std::size_t>(1, limit / width);

    std::size_t start = 0;
    std::optional<sqlite::Statement> statement;
    std::size_t statementRows = 0;
    while (start < rows.size()) {
        std::size_t count = std::min(perStatement, rows.size() - start);
        if (!statement || statementRows != count) {
            statement.emplace(connection.prepare(records::insertSQL(Record::databaseTableName, columns, count)));
            statementRows = count;
        } else {
            statement->reset();
        }
        for (std::size_t i = 0; i < count; ++i) {
            rows[start + i].bindColumns(*statement, static_cast<int>(i * width + 1));
        }
        statement->run();
        start += count;
    }
}

} // namespace tandril
