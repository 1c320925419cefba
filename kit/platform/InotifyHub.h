#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

// The one inotify instance of the process, read by one thread. Every file-event stream and
// file-object source subscribes here instead of opening an instance of its own, so the
// per-user instance limit is never a concern and one thread serves all watching.
//
// Several subscriptions may share one kernel watch (the same inode): the kernel mask is the
// union of theirs, and each subscription receives only the events its own mask asks for.
// Queue overflow (IN_Q_OVERFLOW) goes to every subscription; IN_IGNORED and IN_UNMOUNT to every
// subscription of the watch.
class InotifyHub {
public:
    struct Event {
        std::uint32_t mask = 0;
        std::uint32_t cookie = 0;
        std::string name; // the entry's name inside a watched folder; empty for the folder itself
    };
    using Callback = std::function<void(const Event&)>;
    using Token = std::uint64_t;

    static InotifyHub& shared();

    // Adds a subscription to the object at `path` (followed when it is a symbolic link unless
    // the mask holds IN_DONT_FOLLOW). Callbacks run on the reader thread with the hub's lock
    // held: they must be quick and must not wait for other threads. On failure gives no token
    // and stores the errno value (ENOSPC when the watch limit is reached) in `error`.
    std::optional<Token> addWatch(const std::string& path, std::uint32_t mask, Callback callback,
                                  int* error = nullptr);

    // Ends a subscription; once this returns its callback does not run again (unless called from
    // that callback itself). Unknown or already ended tokens are ignored.
    void removeWatch(Token token);
    // Ends many subscriptions, as removeWatch does. The kernel queues one IN_IGNORED event for
    // every watch it drops, so a large removal goes in steps and lets the reader drain the queue
    // between them: otherwise the queue overflows and every other subscription is told to
    // rescan. Call it without holding the hub's lock, or the reader cannot drain meanwhile.
    void removeWatches(const std::vector<Token>& tokens);

    // The lock under which callbacks run; subscribers that change their own watch tables from
    // other threads take it first so their tables and the hub's never disagree.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    // Whether the instance could be made; without it nothing can be watched.
    bool isAvailable();

    // Number of kernel watches held; for tests.
    std::size_t watchCount();

private:
    InotifyHub();
    void readLoop();
    void dispatch(int wd, const Event& event);
    // Under the lock.
    void removeLocked(Token token);
    // Waits (briefly, at most) until the kernel queue holds no more than `events` events.
    void waitForQueueBelow(std::size_t events);

    struct Impl;
    std::recursive_mutex mutex_;
    Impl* impl_;
};

} // namespace tandril
