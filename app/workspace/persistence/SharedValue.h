#pragma once

#include "app/workspace/persistence/PersistenceKey.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tandril {

// One shared persisted value per key identity: loaded on first use, saved when changed,
// updated by outside changes. Load and save failures are kept until the next success.
// Lives on the main thread; value(), set() and withLock() may be used from any thread.
//
// Work finished on other threads (loads, saves, outside changes) never touches the value
// there: it is posted to the main thread and reaches the value through a weak reference
// taken there, so a value released meanwhile simply receives nothing. A value that ends up
// equal to the current one announces nothing. A local change made before the first load has
// ended stands on the default and is not saved over what is stored: a stored value other than
// the default wins; otherwise (or when the load fails) the change is saved once the load ends.
class SharedValue : public QObject, public std::enable_shared_from_this<SharedValue> {
    Q_OBJECT
public:
    using Value = PersistenceKey::Value;
    using Completion = std::function<void(std::exception_ptr)>;

    // The process's value for the key's identity, made (and loaded) on first request.
    static std::shared_ptr<SharedValue> forKey(std::shared_ptr<PersistenceKey> key);
    // Every shared value of the process.
    static std::vector<std::shared_ptr<SharedValue>> all();
    // Tests: forgets every shared value.
    static void resetAll();

    ~SharedValue() override;

    Value value() const;
    template <class T>
    T get() const
    {
        return std::any_cast<T>(value());
    }
    // Replaces the value and saves it.
    void set(Value value);
    // Changes the value under the library's lock, then saves it.
    void withLock(const std::function<void(Value&)>& change);

    std::exception_ptr loadError() const;
    std::exception_ptr saveError() const;
    bool isLoading() const;
    PersistenceKey& key() const { return *key_; }

    // Loads again; `done` runs on the main thread with the failure, if any (not at all when
    // the value is released first).
    void reload(Completion done = {});
    // Saves the current value again.
    void resave(Completion done = {});

signals:
    void valueChanged();
    // Also announces the end of a load (isLoading()).
    void errorsChanged();

private:
    explicit SharedValue(std::shared_ptr<PersistenceKey> key);
    void start();
    void runLoad(Completion done);
    void runSave(Value value, Completion done);
    // The save of a local change; held back while the first load has not finished.
    void saveChange(Value value);
    // Runs `work` with this value on its own thread: now when called there, else queued and
    // dropped if the value is gone by then. Safe from any thread.
    void onOwnThread(std::function<void(SharedValue&)> work);
    // A job for the main thread that runs `work` only while the value still exists.
    static std::function<void()> whileAlive(std::weak_ptr<SharedValue> value, std::function<void(SharedValue&)> work);

    // Main-thread halves of the background work.
    void finishLoad(std::optional<Value> value, std::exception_ptr error, std::uint64_t localChangesAtStart,
                    bool savePendingAtStart, const Completion& done);
    void finishSave(std::exception_ptr error, const std::vector<Completion>& completions);
    void receiveOutsideValue(Value value, PersistenceKey::ReadMark localChangesWhenReadBegan);
    void receiveOutsideError(std::exception_ptr error);
    // Stores `value` when it differs; whether it did.
    bool replaceValue(Value value);
    void announceValueChanged();

    std::shared_ptr<PersistenceKey> key_;
    mutable std::mutex mutex_;
    Value value_;
    std::exception_ptr loadError_;
    std::exception_ptr saveError_;
    bool loading_ = false;
    // Shared with the background subscribe, which may finish after this value is gone.
    struct Subscription {
        std::mutex mutex;
        PersistenceKey::Cancel cancel;
        bool ended = false;
    };
    std::shared_ptr<Subscription> subscription_ = std::make_shared<Subscription>();
    std::shared_ptr<std::mutex> saveOrder_ = std::make_shared<std::mutex>();
    // The value that the next background save writes, with the callers waiting for it; shared
    // with that save, which may run after this value is gone.
    struct PendingSave {
        std::mutex mutex;
        std::optional<Value> value;
        std::uint64_t changes = 0;
        std::vector<Completion> completions;
    };
    std::shared_ptr<PendingSave> pendingSave_ = std::make_shared<PendingSave>();
    // Counts our own changes, so an outside report read before one of them (and so older than
    // the save that follows it) cannot put the older value back on its way to this thread.
    bool hasLoaded_ = false;
    // Under mutex_: whether the first load has ended, either way, and whether a local change
    // made before that still waits to be saved.
    bool firstLoadFinished_ = false;
    bool heldSave_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> localChanges_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The count of our changes that the storage has been handed (saved, or failed to save):
    // an outside report read while it lags is older than a save still under way.
    std::shared_ptr<std::atomic<std::uint64_t>> savedChanges_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace tandril
