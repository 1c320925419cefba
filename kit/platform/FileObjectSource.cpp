/*
 * Turns inotify events of one inode into object-event bits and hands them to a handler on a serial
 * queue. create() subscribes to the shared hub, whose reader thread translates each mask, merges
 * the bits into an atomic word and queues a delivery. The queued task empties that word and calls
 * the handler. Callback and task hold the state weakly, so a destroyed source gets no further
 * deliveries even with work still queued.
 */
#include "platform/FileObjectSource.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "platform/InotifyHub.h"

namespace tandril {

int openForEvents(const std::string& path)
{
    // O_PATH only locates the object, which is enough for the fstat and the /proc link in
    // create().
    return ::open(path.c_str(), O_PATH | O_CLOEXEC);
}

struct FileObjectSource::State {
    std::shared_ptr<SerialQueue> queue;
    Handler handler;
    std::uint32_t events = 0;
    bool isDirectory = false;
    // Bits not yet delivered; nonzero means a delivery task is already queued.
    std::atomic<std::uint32_t> pending{0};
    std::atomic<bool> cancelled{false};
    std::optional<InotifyHub::Token> token;

    std::uint32_t translate(std::uint32_t mask) const
    {
        // Events were lost: the receiver must look for itself.
        if (mask & IN_Q_OVERFLOW) return events;
        std::uint32_t result = 0;
        if (isDirectory) {
            if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) result |= FileObjectEvent::write;
        } else if (mask & IN_MODIFY) {
            result |= FileObjectEvent::write | FileObjectEvent::extend;
        }
        if (mask & IN_ATTRIB) {
            // Unlinking a file that is still referenced elsewhere shows only as a change of its
            // link count; the receiver tells the cases apart by looking at the file.
            result |= FileObjectEvent::attrib | FileObjectEvent::link | (isDirectory ? 0 : FileObjectEvent::remove);
        }
        if (mask & IN_MOVE_SELF) result |= FileObjectEvent::rename;
        // The kernel follows IN_UNMOUNT with IN_IGNORED, so an unmount can report remove as well
        // as revoke.
        if (mask & (IN_DELETE_SELF | IN_IGNORED)) result |= FileObjectEvent::remove;
        if (mask & IN_UNMOUNT) result |= FileObjectEvent::revoke;
        // Drops bits that were not asked for: IN_MODIFY on a file gives 0x3, of which a source
        // created with write alone receives 0x1.
        return result & events;
    }
};

namespace {

std::uint32_t kernelMask(std::uint32_t events, bool isDirectory)
{
    std::uint32_t mask = 0;
    if (isDirectory) {
        if (events & FileObjectEvent::write) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    } else if (events & (FileObjectEvent::write | FileObjectEvent::extend)) {
        mask |= IN_MODIFY;
    }
    if (events & (FileObjectEvent::attrib | FileObjectEvent::link)) mask |= IN_ATTRIB;
    // IN_DELETE_SELF comes only when the inode itself goes, so an unlink with references left has
    // to be caught through the link count.
    if (!isDirectory && (events & FileObjectEvent::remove)) mask |= IN_ATTRIB;
    if (events & FileObjectEvent::rename) mask |= IN_MOVE_SELF;
    if (events & FileObjectEvent::remove) mask |= IN_DELETE_SELF;
    return mask;
}

} // namespace

std::unique_ptr<FileObjectSource> FileObjectSource::create(int descriptor, std::uint32_t events,
                                                           std::shared_ptr<SerialQueue> queue, Handler handler,
                                                           int* error)
{
    if (descriptor < 0) {
        if (error != nullptr) *error = EBADF;
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->queue = std::move(queue);
    state->handler = std::move(handler);
    state->events = events;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0) state->isDirectory = S_ISDIR(info.st_mode);

    std::weak_ptr<State> weak = state;
    auto callback = [weak](const InotifyHub::Event& event) {
        auto strong = weak.lock();
        if (!strong || strong->cancelled.load()) return;
        std::uint32_t bits = strong->translate(event.mask);
        if (bits == 0) return;
        // Events that arrive before the handler ran are merged into its next call.
        if (strong->pending.fetch_or(bits) != 0) return;
        strong->queue->async([weak] {
            auto source = weak.lock();
            if (!source) return;
            // Taking and clearing in one step loses nothing: a later event finds 0 and queues a
            // new task. A write (0x1) and a rename (0x10) arriving before this runs give one call
            // with 0x11.
            std::uint32_t delivered = source->pending.exchange(0);
            if (delivered != 0 && !source->cancelled.load()) source->handler(delivered);
        });
    };
    // The descriptor's own link reaches the very inode it names, whatever its path is now.
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    // Must come before the close, as the link exists only while the descriptor is open.
    state->token = InotifyHub::shared().addWatch(link, kernelMask(events, state->isDirectory), callback, error);
    ::close(descriptor);
    if (!state->token) return nullptr;
    return std::unique_ptr<FileObjectSource>(new FileObjectSource(std::move(state)));
}

FileObjectSource::FileObjectSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

FileObjectSource::~FileObjectSource() { cancel(); }

void FileObjectSource::cancel()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit cancel(). The
    // flag goes up before the watch is removed, so tasks already queued drop their bits.
    if (state_->cancelled.exchange(true)) return;
    if (state_->token) InotifyHub::shared().removeWatch(*state_->token);
}

} // namespace tandril
