/*
 * Lends out SQLite connections and reruns observers' fetches after commits. A write collects the
 * tables its statements touched; commitWrite passes them to notifyCommittedChanges, which raises a
 * counter in the matching observation states, and each state's worker thread then calls its fetch
 * once per count. Reads borrow a connection through ReaderLease, which waits once the configured
 * number is in use. The pool refers to observation states weakly while each state holds the pool
 * strongly, so a live observation keeps the pool alive and not the reverse.
 */
#include "core/store/DatabasePool.h"

#include <algorithm>

namespace tandril {

// Shared by the worker thread and the DatabaseObservation. mutex guards pendingChanges and
// cancelled; endMutex guards ended and the joining or detaching of worker, so cancel can wait for
// the thread without holding the mutex that run needs.
struct DatabasePool::ObservationState {
    std::set<std::string> tables;
    std::function<bool(DatabasePool&)> fetch;
    std::shared_ptr<DatabasePool> pool;

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t pendingChanges = 0;
    bool cancelled = false;

    std::mutex endMutex;
    bool ended = false;
    std::thread worker;

    void run()
    {
        if (!fetch(*pool)) return;
        while (true) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return cancelled || pendingChanges > 0; });
                if (cancelled) return;
                // Takes one change at a time: three commits during a slow fetch lead to three more
                // fetches. The lock is released before fetching, so a committing writer can still
                // raise the counter.
                --pendingChanges;
            }
            if (!fetch(*pool)) return;
        }
    }
};

DatabasePool::DatabasePool(std::string path, Configuration configuration)
    : path_(std::move(path))
    , configuration_(configuration)
{
}

DatabasePool::~DatabasePool() = default;

std::unique_ptr<sqlite::Connection> DatabasePool::openConnection(bool reader)
{
    sqlite::Connection::Options options;
    options.busyTimeoutMilliseconds = configuration_.busyTimeoutMilliseconds;
    // Readers open read-write too, since WAL readers must update the shared-memory index;
    // query_only keeps them from writing.
    options.create = !reader;
    auto connection = std::make_unique<sqlite::Connection>(path_, options);
    // The setting belongs to the connection, not to the database file, so each new connection has
    // to turn it on.
    connection->execute("PRAGMA foreign_keys = ON");
    if (reader) {
        connection->execute("PRAGMA query_only = 1");
    }
    return connection;
}

std::shared_ptr<DatabasePool> DatabasePool::open(const std::string& path, Configuration configuration)
{
    // The constructor is private, which rules out make_shared; shared ownership is needed because
    // observe calls shared_from_this.
    std::shared_ptr<DatabasePool> pool(new DatabasePool(path, configuration));
    pool->writer_ = pool->openConnection(false);
    auto mode = pool->writer_->scalarText("PRAGMA journal_mode = WAL");
    if (!mode || *mode != "wal") {
        throw sqlite::Error(1, 1, "could not switch the database to write-ahead logging (journal mode " +
                                      mode.value_or("unknown") + ")");
    }
    pool->writer_->execute("PRAGMA synchronous = NORMAL");
    return pool;
}

void DatabasePool::beginWrite()
{
    writer_->forgetWrittenTables();
    // IMMEDIATE takes the write lock here, so waiting for another process happens before the body
    // runs and not at its first write.
    writer_->execute("BEGIN IMMEDIATE");
}

void DatabasePool::commitWrite()
{
    writer_->execute("COMMIT");
    notifyCommittedChanges();
}

void DatabasePool::rollbackWrite()
{
    // After a failed BEGIN or an automatic rollback there is no transaction, and ROLLBACK would
    // itself be an error.
    if (writer_->isInTransaction()) {
        try {
            writer_->execute("ROLLBACK");
        } catch (const sqlite::Error&) {
            // SQLite already rolled back on some errors; nothing is left to undo then.
        }
    }
    writer_->forgetWrittenTables();
}

void DatabasePool::notifyCommittedChanges()
{
    auto written = writer_->takeWrittenTables();
    if (written.empty()) return;
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : observers_) {
        // A state can expire after the sweep above, so the result of lock still needs its check.
        auto state = weak.lock();
        if (!state) continue;
        bool touches = std::any_of(state->tables.begin(), state->tables.end(),
                                   [&](const std::string& table) { return written.contains(table); });
        if (!touches) continue;
        std::lock_guard stateLock(state->mutex);
        ++state->pendingChanges;
        state->changed.notify_one();
    }
}

DatabasePool::ReaderLease::ReaderLease(DatabasePool& owner)
    : pool(owner)
{
    std::unique_lock lock(pool.readersMutex_);
    pool.readerAvailable_.wait(lock, [&] {
        return !pool.idleReaders_.empty() || pool.readerCount_ < pool.configuration_.maximumReaderCount;
    });
    if (!pool.idleReaders_.empty()) {
        connection = std::move(pool.idleReaders_.back());
        pool.idleReaders_.pop_back();
        return;
    }
    // The place is counted before unlocking, so other threads cannot exceed the maximum while this
    // one opens its connection outside the lock.
    ++pool.readerCount_;
    lock.unlock();
    try {
        connection = pool.openConnection(true);
    } catch (...) {
        lock.lock();
        // The destructor does not run when the constructor throws, so the place is given back here
        // and one waiter is woken to use it.
        --pool.readerCount_;
        pool.readerAvailable_.notify_one();
        throw;
    }
}

DatabasePool::ReaderLease::~ReaderLease()
{
    std::lock_guard lock(pool.readersMutex_);
    // A reader still inside a transaction would pass its old snapshot to the next borrower, so it
    // is closed and its place freed.
    if (connection && !connection->isInTransaction()) {
        pool.idleReaders_.push_back(std::move(connection));
    } else {
        connection.reset();
        --pool.readerCount_;
    }
    pool.readerAvailable_.notify_one();
}

std::unique_ptr<DatabaseObservation> DatabasePool::observe(std::set<std::string> tables,
                                                           std::function<bool(DatabasePool&)> fetch)
{
    auto state = std::make_shared<ObservationState>();
    state->tables = std::move(tables);
    state->fetch = std::move(fetch);
    state->pool = shared_from_this();
    {
        // Registered before the first fetch, so a commit between the two is not missed.
        std::lock_guard lock(observersMutex_);
        observers_.push_back(state);
    }
    state->worker = std::thread([state] { state->run(); });
    return std::unique_ptr<DatabaseObservation>(new DatabaseObservation(state));
}

DatabaseObservation::DatabaseObservation(std::shared_ptr<DatabasePool::ObservationState> state)
    : state_(std::move(state))
{
}

DatabaseObservation::~DatabaseObservation()
{
    cancel();
}

void DatabaseObservation::cancel()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->changed.notify_all();
    }
    std::lock_guard end(state_->endMutex);
    if (state_->ended) return;
    state_->ended = true;
    // A thread cannot join itself, so a cancel from within fetch detaches; the thread's own copy
    // of the state keeps it alive until run returns.
    if (state_->worker.get_id() == std::this_thread::get_id()) {
        state_->worker.detach();
    } else if (state_->worker.joinable()) {
        state_->worker.join();
    }
}

} // namespace tandril
