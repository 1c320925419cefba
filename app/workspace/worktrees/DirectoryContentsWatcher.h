#pragma once

// One event-only watch of one folder (entries created, removed or moved in it, changes of its
// attributes; not the contents of those entries), held for one repository together with that
// repository's security-scoped access. The live factory builds it over the inotify layer;
// tests hand in fakes they fire by hand.

#include "core/Repository.h"

#include <functional>
#include <memory>
#include <string>

namespace tandril {

class DirectoryContentsWatcher {
public:
    // Destroying a watcher cancels it.
    virtual ~DirectoryContentsWatcher() = default;
    virtual const std::string& directoryPath() const = 0;
    // Ends the watch and the access; a second call does nothing. No event is handed on once
    // this returns.
    virtual void cancel() = 0;
};

// Gives nothing when the folder cannot be opened; then no access is left started. The handler
// runs on a utility-priority queue, never on the main thread.
using DirectoryContentsWatcherFactory = std::function<std::unique_ptr<DirectoryContentsWatcher>(
    const std::string& directoryPath, const Repository& repository, std::function<void()> eventHandler)>;

DirectoryContentsWatcherFactory liveDirectoryContentsWatcherFactory();

} // namespace tandril
