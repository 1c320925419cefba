/*
 * Follows one path with two event sources, one on the parent folder and one on the file's current
 * inode, both delivering to the same serial queue. An event makes State read the identity again,
 * move the file source to a new inode if needed, and report. The folder source stays for the
 * object's whole life, which is how a file that appears later is noticed. Because the mutable
 * state is touched only on the queue, it needs no lock.
 */
#include "services/watch/ShallowFileSource.h"

#include <sys/stat.h>

#include "core/PathForm.h"
#include "platform/FileObjectSource.h"
#include "platform/SerialQueue.h"

namespace tandril {

// stat follows symbolic links, so a link is described by its target. Any failure, not only a
// missing file, gives no identity.
std::optional<FileIdentity> FileIdentity::current(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::int32_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

struct ShallowFileSource::State {
    std::string path;
    FileChangeHandler onChange;
    std::shared_ptr<SerialQueue> queue;
    // Weak because State owns the sources and they own their callbacks; a strong reference would
    // form a cycle and keep State alive.
    std::weak_ptr<State> self;

    // Only touched on the queue.
    std::unique_ptr<FileObjectSource> parent;
    std::unique_ptr<FileObjectSource> file;
    std::optional<std::uint64_t> fileInode;
    std::optional<FileIdentity> identity;

    void report() { onChange({FileSystemChange{path, false}}); }

    void refreshFileSource()
    {
        if (!identity) {
            file.reset();
            fileInode.reset();
            return;
        }
        // Only the inode decides: a write in place changes size or time but keeps the source,
        // while a replacement from inode 41 to 42 opens a new one.
        if (file && fileInode == identity->inode) return;
        using namespace FileObjectEvent;
        auto source = FileObjectSource::create(openForEvents(path), write | extend | remove | rename | revoke, queue,
                                               [weak = self](std::uint32_t) {
                                                   if (auto state = weak.lock()) state->handleFileEvent();
                                               });
        // A file that cannot be watched itself is still followed through its folder.
        if (source) {
            file = std::move(source);
            fileInode = identity->inode;
        } else {
            file.reset();
            fileInode.reset();
        }
    }

    void handleDirectoryEvent()
    {
        // Two absent identities also compare equal, so folder activity while the file is missing
        // reports nothing.
        auto now = FileIdentity::current(path);
        // Another entry of the folder changed.
        if (now == identity) return;
        identity = now;
        refreshFileSource();
        report();
    }

    void handleFileEvent()
    {
        // Reports without comparing, since the event came from the file itself. The identity is
        // stored here too, so a folder event for the same replacement arriving later finds no
        // difference and stays silent.
        identity = FileIdentity::current(path);
        refreshFileSource();
        report();
    }
};

ShallowFileSource::ShallowFileSource(std::string path, FileChangeHandler onChange) : state_(std::make_shared<State>())
{
    state_->path = std::move(path);
    state_->onChange = std::move(onChange);
    state_->self = state_;
    state_->queue = std::make_shared<SerialQueue>("io.corvell.tandril.file-source");

    using namespace FileObjectEvent;
    // The folder is watched before the first identity is read, so a change in between is either
    // seen by that read or raises an event.
    auto parent = FileObjectSource::create(openForEvents(deletingLastPathComponent(state_->path)),
                                           write | remove | rename | revoke, state_->queue,
                                           [weak = std::weak_ptr<State>(state_)](std::uint32_t) {
                                               if (auto state = weak.lock()) state->handleDirectoryEvent();
                                           });
    if (!parent) throw WatchError::cannotStart();
    // An event may already be waiting on the queue, so the state is filled there rather than on
    // the calling thread.
    state_->queue->sync([&] {
        state_->parent = std::move(parent);
        state_->identity = FileIdentity::current(state_->path);
        state_->refreshFileSource();
    });
}

ShallowFileSource::~ShallowFileSource()
{
    // The local copy keeps the queue alive while State is released; the sync call waits for a
    // callback already running.
    auto queue = state_->queue;
    // Tasks already queued find the sources cancelled and report nothing.
    queue->sync([state = state_] {
        state->parent.reset();
        state->file.reset();
    });
    state_.reset();
}

const std::string& ShallowFileSource::path() const { return state_->path; }

std::optional<std::uint64_t> ShallowFileSource::fileInode() const
{
    std::optional<std::uint64_t> result;
    state_->queue->sync([&] { result = state_->fileInode; });
    return result;
}

std::optional<FileIdentity> ShallowFileSource::identity() const
{
    std::optional<FileIdentity> result;
    state_->queue->sync([&] { result = state_->identity; });
    return result;
}

} // namespace tandril
