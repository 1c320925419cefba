#include "platform/InotifyHub.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace tandril {

struct InotifyHub::Impl {
    struct Subscription {
        int wd = -1;
        std::uint32_t mask = 0;
        Callback callback;
    };
    int fd = -1;
    int initError = 0;
    Token nextToken = 1;
    std::map<Token, Subscription> subscriptions;
    std::map<int, std::vector<Token>> tokensByWatch;
    // The kernel's limit on queued events (fs.inotify.max_queued_events).
    std::size_t queueLimit = 16384;
    std::thread::id reader;
    // Signalled after each batch the reader has dispatched.
    std::mutex drainMutex;
    std::condition_variable drained;
};

InotifyHub& InotifyHub::shared()
{
    // Never destroyed: the reader thread runs for the life of the process.
    static InotifyHub* hub = new InotifyHub();
    return *hub;
}

InotifyHub::InotifyHub() : impl_(new Impl())
{
    impl_->fd = ::inotify_init1(IN_CLOEXEC);
    if (impl_->fd < 0) {
        impl_->initError = errno;
        return;
    }
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit > 0) impl_->queueLimit = static_cast<std::size_t>(limit);
    std::thread reader([this] { readLoop(); });
    impl_->reader = reader.get_id();
    reader.detach();
}

std::optional<InotifyHub::Token> InotifyHub::addWatch(const std::string& path, std::uint32_t mask, Callback callback,
                                                      int* error)
{
    std::lock_guard guard(mutex_);
    if (impl_->fd < 0) {
        if (error != nullptr) *error = impl_->initError;
        return std::nullopt;
    }
    // IN_MASK_ADD keeps what other subscriptions of the same inode asked for.
    const std::uint32_t kernelMask = (mask & (IN_ALL_EVENTS | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK)) | IN_MASK_ADD;
    int wd = ::inotify_add_watch(impl_->fd, path.c_str(), kernelMask);
    if (wd < 0) {
        if (error != nullptr) *error = errno;
        return std::nullopt;
    }
    Token token = impl_->nextToken++;
    impl_->subscriptions.emplace(token, Impl::Subscription{wd, mask, std::move(callback)});
    impl_->tokensByWatch[wd].push_back(token);
    return token;
}

void InotifyHub::removeWatch(Token token)
{
    std::lock_guard guard(mutex_);
    removeLocked(token);
}

void InotifyHub::removeWatches(const std::vector<Token>& tokens)
{
    // Small steps against the kernel's limit, so the IN_IGNORED events of one step and whatever
    // other watches report meanwhile fit in the queue beside what the reader has not read yet.
    const std::size_t step = std::max<std::size_t>(1, impl_->queueLimit / 8);
    const std::size_t backlog = std::max<std::size_t>(1, impl_->queueLimit / 4);
    // The reader itself cannot wait for the reader.
    const bool paced = std::this_thread::get_id() != impl_->reader;
    for (std::size_t next = 0; next < tokens.size();) {
        if (paced) waitForQueueBelow(backlog);
        std::lock_guard guard(mutex_);
        for (const std::size_t end = std::min(tokens.size(), next + step); next < end; ++next) removeLocked(tokens[next]);
    }
}

void InotifyHub::waitForQueueBelow(std::size_t events)
{
    // Bounded: with the hub's lock held by this thread the reader cannot drain, and a removal
    // that waits for nothing is better than one that never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock lock(impl_->drainMutex);
    while (std::chrono::steady_clock::now() < deadline) {
        int bytes = 0;
        // Every event takes at least its header, so this overcounts events with names.
        if (::ioctl(impl_->fd, FIONREAD, &bytes) != 0 || static_cast<std::size_t>(bytes) / sizeof(inotify_event) <= events) {
            return;
        }
        impl_->drained.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void InotifyHub::removeLocked(Token token)
{
    auto it = impl_->subscriptions.find(token);
    if (it == impl_->subscriptions.end()) return;
    const int wd = it->second.wd;
    impl_->subscriptions.erase(it);
    auto watch = impl_->tokensByWatch.find(wd);
    if (watch == impl_->tokensByWatch.end()) return;
    std::erase(watch->second, token);
    // The kernel mask is not narrowed while others remain: re-adding by path could reach a
    // different inode. Extra events are filtered per subscription.
    if (watch->second.empty()) {
        impl_->tokensByWatch.erase(watch);
        ::inotify_rm_watch(impl_->fd, wd);
    }
}

bool InotifyHub::isAvailable()
{
    std::lock_guard guard(mutex_);
    return impl_->fd >= 0;
}

std::size_t InotifyHub::watchCount()
{
    std::lock_guard guard(mutex_);
    return impl_->tokensByWatch.size();
}

void InotifyHub::dispatch(int wd, const Event& event)
{
    std::lock_guard guard(mutex_);
    std::vector<Token> tokens;
    if (event.mask & IN_Q_OVERFLOW) {
        for (const auto& [token, subscription] : impl_->subscriptions) tokens.push_back(token);
    } else if (auto watch = impl_->tokensByWatch.find(wd); watch != impl_->tokensByWatch.end()) {
        tokens = watch->second;
    }
    const std::uint32_t always = IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT;
    for (Token token : tokens) {
        // A callback may have ended this or another subscription meanwhile.
        auto it = impl_->subscriptions.find(token);
        if (it == impl_->subscriptions.end()) continue;
        if ((event.mask & (it->second.mask | always)) == 0) continue;
        Callback callback = it->second.callback; // the callback may remove itself
        callback(event);
    }
    if (event.mask & IN_IGNORED) {
        // The kernel dropped the watch (object deleted or unmounted): its subscriptions are dead.
        if (auto watch = impl_->tokensByWatch.find(wd); watch != impl_->tokensByWatch.end()) {
            for (Token token : watch->second) impl_->subscriptions.erase(token);
            impl_->tokensByWatch.erase(watch);
        }
    }
}

void InotifyHub::readLoop()
{
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        ssize_t length = ::read(impl_->fd, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            Event event;
            event.mask = raw->mask;
            event.cookie = raw->cookie;
            if (raw->len > 0) event.name = std::string(raw->name); // NUL-padded
            dispatch(raw->wd, event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
        }
        {
            std::lock_guard lock(impl_->drainMutex);
        }
        impl_->drained.notify_all();
    }
}

} // namespace tandril
