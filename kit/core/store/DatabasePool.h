#pragma once

// A pool of connections to one SQLite database in write-ahead-log mode: one writer,
// serialized, and several readers that see consistent snapshots beside it. Foreign keys are
// enforced on every connection. Committed writes wake the observations of the tables they
// touched.

#include "core/store/Sqlite.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tandril {

class DatabaseObservation;

class DatabasePool : public std::enable_shared_from_this<DatabasePool> {
public:
    struct Configuration {
        int maximumReaderCount = 4;
        int busyTimeoutMilliseconds = 10000;
    };

    // Opens (creating when missing) the database and its writer connection.
    static std::shared_ptr<DatabasePool> open(const std::string& path, Configuration configuration);
    static std::shared_ptr<DatabasePool> open(const std::string& path) { return open(path, Configuration{}); }

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;
    ~DatabasePool();

    const std::string& path() const { return path_; }

    // Runs `body` in one write transaction on the writer; an exception rolls everything back
    // and passes on unchanged.
    template <class F>
    auto write(F&& body) -> std::invoke_result_t<F, sqlite::Connection&>
    {
        std::unique_lock lock(writerMutex_);
        beginWrite();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, sqlite::Connection&>>) {
                body(*writer_);
                commitWrite();
            } else {
                auto result = body(*writer_);
                commitWrite();
                return result;
            }
        } catch (...) {
            rollbackWrite();
            throw;
        }
    }

    // The writer outside any transaction, for work that manages its own transactions.
    template <class F>
    auto writeWithoutTransaction(F&& body) -> std::invoke_result_t<F, sqlite::Connection&>
    {
        std::unique_lock lock(writerMutex_);
        struct Flush {
            DatabasePool* pool;
            ~Flush() { pool->notifyCommittedChanges(); }
        } flush{this};
        return body(*writer_);
    }

    // Runs `body` in one read transaction on a reader: every query inside sees one snapshot.
    template <class F>
    auto read(F&& body) -> std::invoke_result_t<F, sqlite::Connection&>
    {
        ReaderLease lease(*this);
        lease.connection->execute("BEGIN DEFERRED");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, sqlite::Connection&>>) {
                body(*lease.connection);
                lease.connection->execute("COMMIT");
            } else {
                auto result = body(*lease.connection);
                lease.connection->execute("COMMIT");
                return result;
            }
        } catch (...) {
            if (lease.connection->isInTransaction()) lease.connection->execute("ROLLBACK");
            throw;
        }
    }

    // Starts an observation of `tables`: `fetch` runs on one background thread at once and
    // again after every committed transaction that writes one of the tables; it returns false
    // to end the observation. Ending it (cancel or release) waits for a running fetch unless
    // called from that fetch.
    std::unique_ptr<DatabaseObservation> observe(std::set<std::string> tables,
                                                 std::function<bool(DatabasePool&)> fetch);

    // Called by the writer's own transactions; public for the migrator.
    void notifyCommittedChanges();

private:
    struct ObservationState;
    friend class DatabaseObservation;

    explicit DatabasePool(std::string path, Configuration configuration);
    std::unique_ptr<sqlite::Connection> openConnection(bool reader);
    void beginWrite();
    void commitWrite();
    void rollbackWrite();

    struct ReaderLease {
        explicit ReaderLease(DatabasePool& pool);
        ~ReaderLease();
        DatabasePool& pool;
        std::unique_ptr<sqlite::Connection> connection;
    };

    std::string path_;
    Configuration configuration_;

    std::mutex writerMutex_;
    std::unique_ptr<sqlite::Connection> writer_;

    std::mutex readersMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<sqlite::Connection>> idleReaders_;
    int readerCount_ = 0;

    std::mutex observersMutex_;
    std::vector<std::weak_ptr<ObservationState>> observers_;
};

// A running observation; ends when cancelled or destroyed.
class DatabaseObservation {
public:
    ~DatabaseObservation();
    DatabaseObservation(const DatabaseObservation&) = delete;
    DatabaseObservation& operator=(const DatabaseObservation&) = delete;

    // Ends the observation; later calls do nothing.
    void cancel();

private:
    friend class DatabasePool;
    explicit DatabaseObservation(std::shared_ptr<DatabasePool::ObservationState> state);
    std::shared_ptr<DatabasePool::ObservationState> state_;
};

} // namespace tandril
