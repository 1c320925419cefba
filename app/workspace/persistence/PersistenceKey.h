#pragma once

// The storage behind one shared persisted value: where it lives, how it loads, saves and
// follows outside changes. Values travel type-erased; the typed keys below wrap the coding.

#include <QString>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tandril {

// The one thread on which shared values are saved. Keys that reread their storage in the
// background read there too, so a reread never sees half of a save, and a report read before
// one of our saves is known to be older than it.
void runOnStorageThread(std::function<void()> job);
// Waits until every save handed to the storage thread so far has reached the storage. Blocking:
// a save may wait for another process's lock, so never on the main thread.
void finishStorageWrites();
// Runs `done` on the main thread, without waiting there, once the storage thread has nothing
// left to do: every save handed to it before, and while, this waits has reached the storage.
void whenStorageWritesFinish(std::function<void()> done);

// Thrown by a load that could read only part of the stored value: the shared value takes what
// was read as its value, and keeps this, which says what was left out, as its load error.
class PartlyReadStoredValue : public std::runtime_error {
public:
    PartlyReadStoredValue(const std::string& message, std::any value)
        : std::runtime_error(message)
        , value_(std::move(value))
    {
    }
    const std::any& value() const { return value_; }

private:
    std::any value_;
};

class PersistenceKey {
public:
    using Value = std::any;
    using Cancel = std::function<void()>;

    virtual ~PersistenceKey() = default;

    // Keys with one identity denote one shared value.
    virtual QString identity() const = 0;
    virtual QString description() const { return identity(); }
    virtual Value defaultValue() const = 0;
    virtual bool equal(const Value& a, const Value& b) const = 0;

    // Blocking; throw on failure.
    virtual Value load() = 0;
    virtual void save(const Value& value) = 0;
    // Marks the moment a read of the storage began.
    using ReadMark = std::uint64_t;
    // Where a subscription reports, from any thread. The key calls `readBegins` just before
    // each read of its storage and hands what that read found to `onValue` with the mark it
    // returned: a value counts only if nothing was changed here since its read began (a read
    // that began before one of our saves can end after it, and holds the older value).
    struct Subscriber {
        std::function<ReadMark()> readBegins;
        std::function<void(Value, ReadMark)> onValue;
        std::function<void(std::exception_ptr)> onError;
    };
    // Follows outside changes. Returns the cancel.
    virtual Cancel subscribe(Subscriber subscriber)
    {
        (void)subscriber;
        return {};
    }
    // Whether load and save touch something slow enough to keep off the main thread.
    virtual bool worksInBackground() const { return false; }
    // Whether saves leave the main thread even though loads stay on it (a save that syncs the
    // storage to disk can wait on a busy disk for tens of milliseconds).
    virtual bool savesInBackground() const { return worksInBackground(); }
    // Whether subscribe must run on the value's own thread (its watchers need that event loop).
    virtual bool subscribesOnOwnThread() const { return !worksInBackground(); }
};

// A key whose value type T has keyed JSON coding and equality.
template <class T>
class TypedPersistenceKey : public PersistenceKey {
public:
    explicit TypedPersistenceKey(T fallback) : fallback_(std::move(fallback)) {}
    Value defaultValue() const override { return fallback_; }
    bool equal(const Value& a, const Value& b) const override
    {
        return std::any_cast<const T&>(a) == std::any_cast<const T&>(b);
    }

protected:
    T fallback_;
};

} // namespace tandril
