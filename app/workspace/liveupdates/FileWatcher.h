#pragma once

// The live-update monitors' view of a file-system event watcher: made from a scope, a latency
// and a callback that receives batches of changes on the watcher's own thread. The live
// factory builds the services' FileSystemEventWatcher; tests hand in fakes that fire batches
// by hand. Starting one walks every folder below its roots, so a watcher made by the factory
// is only watching once it says so through `started`; a factory may also throw at once.

#include "core/FileSystemChange.h"
#include "services/watch/FileWatchScope.h"

#include <chrono>
#include <exception>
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
// Called once, from any thread: with no error when the watcher watches every path it can, with
// the error (WatchError for the live one) when it could not start. Never after cancel().
using FileWatcherStarted = std::function<void(std::exception_ptr)>;
using FileWatcherFactory = std::function<std::unique_ptr<FileWatcher>(
    FileWatchScope scope, std::chrono::milliseconds latency, FileWatcherCallback callback, FileWatcherStarted started)>;

// Watchers over the real file system.
FileWatcherFactory liveFileWatcherFactory();

} // namespace tandril
