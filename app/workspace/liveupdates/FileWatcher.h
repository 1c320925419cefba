#pragma once

// The live-update monitors' view of a file-system event watcher: made from a scope, a latency
// and a callback that receives batches of changes on the watcher's own thread. The live
// factory builds the services' FileSystemEventWatcher; tests hand in fakes that fire batches
// by hand. A factory that cannot start a watcher throws (WatchError for the live one).

#include "core/FileSystemChange.h"
#include "services/watch/FileWatchScope.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tandril {

class FileWatcher {
public:
    virtual ~FileWatcher() = default;
    // Stops for good; no callback runs once this returns.
    virtual void cancel() = 0;
    // Some requested root or file cannot be observed right now.
    virtual bool hasUnavailablePaths() const = 0;
};

using FileWatcherCallback = std::function<void(const std::vector<FileSystemChange>&)>;
using FileWatcherFactory = std::function<std::unique_ptr<FileWatcher>(
    FileWatchScope scope, std::chrono::milliseconds latency, FileWatcherCallback callback)>;

// Watchers over the real file system.
FileWatcherFactory liveFileWatcherFactory();

} // namespace tandril
