#pragma once

// A thin RAII layer over the SQLite C interface. Values only ever reach SQL as bound
// parameters; the only SQL text built at run time is made of fixed identifiers and "?".

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tandril::sqlite {

// An error reported by SQLite, with its primary and extended result codes.
class Error : public std::runtime_error {
public:
    Error(int code, int extendedCode, std::string message, std::string sql = {});

    int code() const { return code_; }
    int extendedCode() const { return extendedCode_; }
    const std::string& sqliteMessage() const { return sqliteMessage_; }
    const std::string& sql() const { return sql_; }

private:
    int code_;
    int extendedCode_;
    std::string sqliteMessage_;
    std::string sql_;
};

class Connection;

// A prepared statement. Text and blobs are bound without copying, so the bound values must
// outlive the statement's execution.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameter indices count from 1, as in SQLite.
    void bindNull(int index);
    void bind(int index, std::int64_t value);
    void bind(int index, bool value) { bind(index, std::int64_t(value ? 1 : 0)); }
    void bind(int index, std::string_view text);
    // Copies the text, for values made just for the binding.
    void bindCopy(int index, std::string_view text);
    void bindBlob(int index, const std::uint8_t* data, std::size_t size);
    void bind(int index, const std::optional<std::string>& text);
    void bind(int index, const std::optional<std::vector<std::uint8_t>>& bytes);

    // Runs one step: true while a row is available.
    bool step();
    // Steps to the end, for statements without rows.
    void run();
    void reset();
    int parameterCount() const;

    // Column access on the current row; indices count from 0.
    int columnCount() const;
    bool isNull(int column) const;
    int columnType(int column) const;
    std::int64_t columnInt64(int column) const;
    std::string columnText(int column) const;
    std::vector<std::uint8_t> columnBlob(int column) const;
    std::string columnName(int column) const;

    const std::string& sql() const { return sql_; }

private:
    friend class Connection;
    Statement(Connection* connection, sqlite3_stmt* handle, std::string sql, std::set<std::string> writtenTables);
    void check(int result) const;

    Connection* connection_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
    std::string sql_;
    std::set<std::string> writtenTables_;
};

// One database connection. Not shared between threads at the same time.
class Connection {
public:
    struct Options {
        bool readOnly = false;
        bool create = true;
        int busyTimeoutMilliseconds = 10000;
    };

    Connection(const std::string& path, Options options);
    explicit Connection(const std::string& path) : Connection(path, Options{}) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Statement prepare(std::string_view sql);
    // Runs every statement of the text in turn; for literal SQL without parameters.
    void execute(std::string_view sql);
    // The first column of the first row of a query without parameters, as text.
    std::optional<std::string> scalarText(std::string_view sql);

    // Tables written by statements run since the last call (creations and cascades aside),
    // found when statements are prepared, so whole-table deletions that SQLite runs without
    // visiting rows are seen too.
    std::set<std::string> takeWrittenTables();
    void forgetWrittenTables() { writtenTables_.clear(); }

    bool isInTransaction() const;
    int variableLimit() const;
    std::int64_t totalChanges() const;
    sqlite3* handle() const { return handle_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void throwError(int result, std::string_view sql = {}) const;

private:
    friend class Statement;
    static int authorize(void* context, int action, const char* first, const char* second,
                         const char* database, const char* trigger);
    void noteWrites(const std::set<std::string>& tables) { writtenTables_.insert(tables.begin(), tables.end()); }

    sqlite3* handle_ = nullptr;
    std::string path_;
    std::set<std::string> preparingWrites_;
    std::set<std::string> writtenTables_;
};

// Double quotes an identifier for SQL text (only fixed identifiers of the program go here).
std::string quoteIdentifier(std::string_view identifier);

} // namespace tandril::sqlite
