#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"

namespace tandril {

// Event flags of a file-event stream. The values are those of the file-system event streams the
// watching logic was first written against, so that logic reads the same on every platform.
namespace FileEventFlag {
constexpr std::uint32_t mustScanSubDirs = 0x01;
constexpr std::uint32_t userDropped = 0x02;
constexpr std::uint32_t kernelDropped = 0x04;
constexpr std::uint32_t eventIdsWrapped = 0x08;
constexpr std::uint32_t rootChanged = 0x20;
constexpr std::uint32_t itemCreated = 0x100;
constexpr std::uint32_t itemRemoved = 0x200;
constexpr std::uint32_t itemInodeMetaMod = 0x400;
constexpr std::uint32_t itemRenamed = 0x800;
constexpr std::uint32_t itemModified = 0x1000;
constexpr std::uint32_t itemIsFile = 0x10000;
constexpr std::uint32_t itemIsDir = 0x20000;
} // namespace FileEventFlag

struct FileEvent {
    std::string path;
    std::uint32_t flags = 0;
    bool operator==(const FileEvent&) const = default;
};

// One stream of file-system events below a set of folders, over the shared inotify instance.
//
// - A recursive folder is watched with one kernel watch per folder below it; folders that
//   appear are watched as they appear, and one that already has entries by then is reported
//   with mustScanSubDirs (entries made before its watch existed were not seen).
// - A folder that is not recursive is watched for its own entries only.
// - Each folder and its ancestors up to "/" are watched for the folder being removed, moved or
//   replaced: that is reported as rootChanged with the folder's path. The stream does not
//   follow such a change; its owner makes a new stream.
// - After a kernel queue overflow the recursive folders are walked again: folders made
//   meanwhile are watched, watches of folders gone meanwhile released. Then the overflow is
//   reported as mustScanSubDirs | kernelDropped for every folder.
// - Walks never hold the shared inotify lock for more than one folder, and folders that
//   appear are walked on the stream's queue, so the one reader thread keeps draining the
//   kernel queue while a large tree is walked. Stopping releases the watches the same way
//   (InotifyHub::removeWatches), so dropping a large tree overflows no other stream.
// - Folders the kernel refuses to watch (the per-user watch limit, permissions) are collected
//   in unwatchedFolders(), reported to `onUnwatchable`, and, once the stream runs, also as
//   mustScanSubDirs events.
//
// Events are collected for `latency` seconds after the first one and then delivered as one
// batch on the stream's own serial queue. A batch grown too large for single events becomes
// mustScanSubDirs | userDropped for every folder, with the flags of what was collected for the
// folders themselves (rootChanged, kernelDropped) kept.
class FileEventStream {
public:
    struct Folder {
        std::string path;
        bool recursive = true;
    };
    using Callback = std::function<void(const std::vector<FileEvent>&)>;
    using UnwatchableCallback = std::function<void(const std::string& path, int error)>;

    // Gives nullptr when the shared inotify instance is not available.
    static std::unique_ptr<FileEventStream> create(std::vector<Folder> folders, double latency, Callback callback,
                                                   std::string queueLabel,
                                                   UnwatchableCallback onUnwatchable = nullptr);

    // Stops watching, delivers the events collected so far, and stops delivering: once this
    // returns, the callback is neither running nor called again (when this runs on the stream's
    // own queue, collected events are dropped instead).
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    std::set<std::string> unwatchedFolders() const;
    // The folders actually watched after nested ones were folded into recursive ones.
    std::vector<Folder> folders() const;

private:
    struct State;
    explicit FileEventStream(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace tandril
