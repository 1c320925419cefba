#include "platform/InotifyHub.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
    std::thread([this] { readLoop(); }).detach();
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
    }
}

} // namespace tandril
