#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/FileSystemChange.h"
#include "services/watch/FileWatchScope.h"
#include "services/watch/WatchError.h"

namespace tandril {

// Reports changes below a set of roots, watched recursively, and to single files, to one change
// handler as batches of FileSystemChange.
//
// A root need not exist: one whose own or parent folder exists is watched through the event
// stream at once; one whose parent is missing too is waited for on its nearest existing
// ancestor folder and reported as a must-rescan change once it can be watched. When a watched
// folder or one of its ancestors is removed, moved or replaced, the stream is rebuilt.
//
// The watcher's own work (rebuilds, their 0.1 s coalescing, cancellation) runs on a serial
// queue of its own; its public operations may be called from any thread. The handler is called
// from the stream's queue, from each single-file source's queue and from the watcher's queue;
// it must be safe to call from any thread and must not wait for the watcher.
class FileSystemEventWatcher {
public:
    using WatchError = tandril::WatchError;
    using ChangeHandler = FileChangeHandler;
    // Opens a folder for event notification; negative on failure.
    using OpenDirectory = std::function<int(const std::string& path)>;

    // Latency in seconds (never below 0.05 for the stream). Throws WatchError when the stream
    // cannot be made.
    FileSystemEventWatcher(const std::vector<std::string>& roots, const std::vector<std::string>& files,
                           double latency, ChangeHandler onChange);
    FileSystemEventWatcher(const FileWatchScope& scope, double latency, ChangeHandler onChange);
    FileSystemEventWatcher(const std::vector<std::string>& roots, const std::vector<std::string>& files,
                           double latency, ChangeHandler onChange, OpenDirectory openDirectory);
    // Cancels.
    ~FileSystemEventWatcher();
    FileSystemEventWatcher(const FileSystemEventWatcher&) = delete;
    FileSystemEventWatcher& operator=(const FileSystemEventWatcher&) = delete;

    // Whether some ancestor folder, single file or folder below a root is not being watched.
    bool hasUnavailablePaths() const;

    // Stops all watching for good; once this returns the handler receives nothing more.
    void cancel();

    // Asks for a topology rebuild 0.1 s from the first request; requests meanwhile only add
    // their force. Used by the watcher's own sources; exposed for tests.
    void scheduleTopologyRebuild(bool force);

    // A snapshot of the watcher's state, for tests and diagnostics.
    struct Topology {
        std::set<std::string> requestedPaths;
        std::set<std::string> installedPaths;
        std::set<std::string> waitingAncestors; // folders with a creation source
        std::set<std::string> unavailableRoots;
        std::set<std::string> unavailableFiles;
        std::set<std::string> unwatchedFolders; // refused by the kernel inside the stream
        std::set<std::string> filePaths;
        bool hasStream = false;
        std::uint64_t streamsMade = 0;
        std::uint64_t rebuilds = 0;
        std::uint64_t forcedRebuilds = 0;
        bool isCancelled = false;
    };
    Topology topology() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace tandril
