/*
 * Wraps SQLite connections and prepared statements, turns failing result codes into Error
 * exceptions and tracks which tables get written. While a statement is prepared, SQLite calls
 * authorize, which gathers table names in preparingWrites_; the finished Statement takes that set
 * over, and step adds it to the connection's writtenTables_, which takeWrittenTables hands out and
 * empties. A Statement keeps a plain pointer to its Connection, so the connection must outlive
 * every step and bind made through it.
 */
#include "core/store/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace tandril::sqlite {
namespace {

std::string composeMessage(int extendedCode, const std::string& message)
{
    std::string text = "SQLite error " + std::to_string(extendedCode) + ": " + message;
    return text;
}

} // namespace

Error::Error(int code, int extendedCode, std::string message, std::string sql)
    : std::runtime_error(composeMessage(extendedCode, message))
    , code_(code)
    , extendedCode_(extendedCode)
    , sqliteMessage_(std::move(message))
    , sql_(std::move(sql))
{
}

std::string quoteIdentifier(std::string_view identifier)
{
    std::string quoted = "\"";
    for (char c : identifier) {
        // A quote inside the name is doubled, so a"b becomes "a""b".
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// MARK: Statement

Statement::Statement(Connection* connection, sqlite3_stmt* handle, std::string sql, std::set<std::string> writtenTables)
    : connection_(connection)
    , handle_(handle)
    , sql_(std::move(sql))
    , writtenTables_(std::move(writtenTables))
{
}

// The source is left with a null handle, which sqlite3_finalize accepts as a no-op, so the handle
// is finalized only once.
Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr))
    , handle_(std::exchange(other.handle_, nullptr))
    , sql_(std::move(other.sql_))
    , writtenTables_(std::move(other.writtenTables_))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is finalized before its handle is overwritten, or it would
        // leak; the self-assignment test keeps this from destroying the handle being moved.
        sqlite3_finalize(handle_);
        connection_ = std::exchange(other.connection_, nullptr);
        handle_ = std::exchange(other.handle_, nullptr);
        sql_ = std::move(other.sql_);
        writtenTables_ = std::move(other.writtenTables_);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(handle_);
}

void Statement::check(int result) const
{
    // The message comes from the connection's latest failure, so the check has to follow the bind
    // call directly.
    if (result != SQLITE_OK) connection_->throwError(result, sql_);
}

void Statement::bindNull(int index)
{
    check(sqlite3_bind_null(handle_, index));
}

void Statement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(handle_, index, value));
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying. The explicit size means the
    // text needs no terminating zero.
    check(sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bindCopy(int index, std::string_view text)
{
    check(sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindBlob(int index, const std::uint8_t* data, std::size_t size)
{
    // A zero-length blob must stay a blob, not NULL, so it gets a non-null pointer.
    static const std::uint8_t empty = 0;
    check(sqlite3_bind_blob64(handle_, index, size ? data : &empty, size, SQLITE_STATIC));
}

void Statement::bind(int index, const std::optional<std::string>& text)
{
    if (text) {
        bind(index, std::string_view(*text));
    } else {
        bindNull(index);
    }
}

void Statement::bind(int index, const std::optional<std::vector<std::uint8_t>>& bytes)
{
    if (bytes) {
        bindBlob(index, bytes->data(), bytes->size());
    } else {
        bindNull(index);
    }
}

bool Statement::step()
{
    // Noted before the step runs, so a failing step counts too, while a statement that is prepared
    // but never stepped does not. Repeated steps add nothing new to the set.
    if (!writtenTables_.empty()) connection_->noteWrites(writtenTables_);
    int result = sqlite3_step(handle_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // The step's error code is the statement's; reset reports the same one.
    sqlite3_reset(handle_);
    connection_->throwError(result, sql_);
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(handle_);
    // sqlite3_reset alone keeps the old values; after clearing, each parameter is NULL until it is
    // bound again.
    sqlite3_clear_bindings(handle_);
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(handle_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(handle_);
}

bool Statement::isNull(int column) const
{
    // Ask this before reading the column as text or blob, since SQLite leaves the reported type
    // undefined after a conversion.
    return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

int Statement::columnType(int column) const
{
    return sqlite3_column_type(handle_, column);
}

std::int64_t Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(handle_, column);
}

std::string Statement::columnText(int column) const
{
    // The text is fetched before its size, because fetching may convert the value to UTF-8 and the
    // size must be that of the converted form. NULL gives an empty string, so only isNull tells
    // the two apart.
    const auto* text = sqlite3_column_text(handle_, column);
    int size = sqlite3_column_bytes(handle_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::columnBlob(int column) const
{
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, column));
    int size = sqlite3_column_bytes(handle_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
    // empty vector.
    if (!data) return {};
    return std::vector<std::uint8_t>(data, data + size);
}

std::string Statement::columnName(int column) const
{
    const char* name = sqlite3_column_name(handle_, column);
    return name ? name : "";
}

// MARK: Connection

Connection::Connection(const std::string& path, Options options)
    : path_(path)
{
    // NOMUTEX leaves out SQLite's own locking of the connection, so callers must keep it to one
    // thread at a time.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    flags |= options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (options.create && !options.readOnly) flags |= SQLITE_OPEN_CREATE;
    int result = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
    if (result != SQLITE_OK) {
        // A failed open usually still yields a handle; its message must be read before closing,
        // and it is closed here because the destructor does not run after a throwing constructor.
        std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(result);
        int extended = handle_ ? sqlite3_extended_errcode(handle_) : result;
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw Error(result & 0xFF, extended, message + " (" + path + ")");
    }
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, options.busyTimeoutMilliseconds);
    sqlite3_set_authorizer(handle_, &Connection::authorize, this);
}

Connection::~Connection()
{
    if (handle_) {
        // sqlite3_close_v2 keeps the handle alive while statements remain unfinalized, so the
        // callback is removed before its pointer to this object goes stale.
        sqlite3_set_authorizer(handle_, nullptr, nullptr);
        sqlite3_close_v2(handle_);
    }
}

// Observes and permits every action. Only inserts, updates and deletes in the main database are
// recorded; internal tables are skipped, so the rows CREATE TABLE adds to the schema table do not
// count as writes.
int Connection::authorize(void* context, int action, const char* first, const char*, const char* database,
                          const char*)
{
    auto* connection = static_cast<Connection*>(context);
    bool isWrite = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
    if (isWrite && first && (!database || std::string_view(database) == "main")) {
        std::string_view table(first);
        if (!table.starts_with("sqlite_")) connection->preparingWrites_.emplace(table);
    }
    return SQLITE_OK;
}

void Connection::throwError(int result, std::string_view sql) const
{
    int extended = sqlite3_extended_errcode(handle_);
    // Keeps the extended code only if it belongs to the same primary error, which is its low byte:
    // 517 & 0xFF is 5, so it refines a result of 5, while an extended code of 1 would be replaced
    // by that 5.
    if ((extended & 0xFF) != (result & 0xFF)) extended = result;
    throw Error(result & 0xFF, extended, sqlite3_errmsg(handle_), std::string(sql));
}

Statement Connection::prepare(std::string_view sql)
{
    // Names left over from an earlier preparation must not be credited to this statement. Only the
    // first statement of the text is compiled.
    preparingWrites_.clear();
    sqlite3_stmt* handle = nullptr;
    int result = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), 0, &handle, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(handle);
        preparingWrites_.clear();
        throwError(result, sql);
    }
    return Statement(this, handle, std::string(sql), std::exchange(preparingWrites_, {}));
}

void Connection::execute(std::string_view sql)
{
    const char* cursor = sql.data();
    const char* end = sql.data() + sql.size();
    // Each statement runs before the next is prepared, so a later one can use a table an earlier
    // one created. If one fails, the rest are not run, and the effects of earlier ones stay unless
    // an enclosing transaction is rolled back.
    while (cursor < end) {
        preparingWrites_.clear();
        sqlite3_stmt* handle = nullptr;
        const char* tail = nullptr;
        int result = sqlite3_prepare_v3(handle_, cursor, static_cast<int>(end - cursor), 0, &handle, &tail);
        if (result != SQLITE_OK) {
            sqlite3_finalize(handle);
            throwError(result, std::string_view(cursor, static_cast<std::size_t>(end - cursor)));
        }
        std::string_view text(cursor, static_cast<std::size_t>((tail ? tail : end) - cursor));
        cursor = tail ? tail : end;
        if (!handle) continue; // white space or a comment
        Statement statement(this, handle, std::string(text), std::exchange(preparingWrites_, {}));
        statement.run();
    }
}

std::optional<std::string> Connection::scalarText(std::string_view sql)
{
    Statement statement = prepare(sql);
    // No row and a NULL value both give nullopt; further rows are never read.
    if (!statement.step() || statement.isNull(0)) return std::nullopt;
    return statement.columnText(0);
}

std::set<std::string> Connection::takeWrittenTables()
{
    return std::exchange(writtenTables_, {});
}

bool Connection::isInTransaction() const
{
    // Autocommit is off between BEGIN and its COMMIT or ROLLBACK. SQLite can end a transaction
    // itself on some errors, so this asks SQLite instead of tracking the statements run.
    return sqlite3_get_autocommit(handle_) == 0;
}

int Connection::variableLimit() const
{
    // A negative new limit changes nothing and just returns the current one.
    return sqlite3_limit(handle_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

std::int64_t Connection::totalChanges() const
{
    // A running total since the connection opened, so the effect of one piece of work is the
    // difference between two readings.
    return sqlite3_total_changes64(handle_);
}

} // namespace tandril::sqlite
