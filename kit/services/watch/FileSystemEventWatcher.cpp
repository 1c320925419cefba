/*
 * Watches requested roots through one replaceable event stream and single files through their own
 * sources, and reports changes to one handler. rebuildTopology() sorts the roots into those a
 * stream can cover now and those whose parent does not exist yet; the latter wait on a source at
 * their nearest existing folder. Signs of a changed layout go through requestRebuild(), which
 * gathers them for a short delay before rebuilding. Most state belongs to the serial queue, while
 * a mutex guards the few members read elsewhere. Cancelling first sets an atomic flag that
 * silences the handler, then releases the stream and sources on the queue.
 */
#include "services/watch/FileSystemEventWatcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "core/PathForm.h"
#include "platform/FileEventStream.h"
#include "platform/FileObjectSource.h"
#include "platform/Logger.h"
#include "platform/SerialQueue.h"
#include "services/watch/EventContext.h"
#include "services/watch/ShallowFileSource.h"

namespace tandril {
namespace {

constexpr auto topologyDelay = std::chrono::milliseconds(100);
constexpr double minimumLatency = 0.05;

// The watchers whose handler runs on this thread, so a handler that cancels its own watcher does
// not wait for itself, while cancelling any other watcher still waits for that one's handler.
thread_local std::vector<const void*> deliveringWatchers;

// A watcher is identified by the address of its `cancelled` flag, so the constructor's handler
// wrapper and cancel() must both use that address.
bool isDeliveringOnThisThread(const void* watcher)
{
    return std::find(deliveringWatchers.begin(), deliveringWatchers.end(), watcher) != deliveringWatchers.end();
}

const Logger& observationLog()
{
    static const Logger logger(LogSubsystem::tandril, "FileObservation");
    return logger;
}

// The path is the user's, so the record keeps it private.
void logUnobservable()
{
    observationLog().error("Could not observe path; will retry on activation", {{"path", Logger::privateValue}});
}

// A path that cannot be examined counts as no folder, so a root that does not exist is watched
// through its parent; a link counts by its target.
bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// Shared ownership lets a queued teardown keep this state alive past the watcher. Other callbacks
// hold only weak references, so that the stream and sources stored here do not keep their owner
// alive in a cycle.
struct FileSystemEventWatcher::Impl {
    // Confined to `queue`, which plays the part of the main thread.
    std::shared_ptr<FileEventStream> stream;
    std::map<std::string, std::unique_ptr<FileObjectSource>> creationSources;
    std::map<std::string, std::unique_ptr<ShallowFileSource>> fileSources;
    std::set<std::string> installedPaths;
    std::set<std::string> installedFolders; // installed paths that were folders of their own
    bool topologyPending = false;
    bool forceNextRebuild = false;
    // Set by tearDown() on the queue; `cancelled` below is set at once on the cancelling thread,
    // so the two can differ until the teardown runs.
    bool isCancelled = false;
    std::set<std::string> requestedPaths;
    double latency = 0.3;
    ChangeHandler onChange; // checks `cancelled` before every call
    OpenDirectory openDirectory;
    std::uint64_t streamsMade = 0;
    std::uint64_t rebuilds = 0;
    std::uint64_t forcedRebuilds = 0;

    // Read from any thread.
    mutable std::mutex stateMutex;
    std::set<std::string> unavailableRoots;
    std::set<std::string> unavailableFiles;
    std::shared_ptr<FileEventStream> publishedStream;

    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("io.corvell.tandril.file-watcher");
    std::weak_ptr<Impl> self;

    // `force` replaces the stream even when the paths look the same, as they do after a folder was
    // deleted and recreated. `report` is false for the first build, when every path is new and no
    // change should reach the handler.
    void rebuildTopology(bool force, bool report)
    {
        if (isCancelled) return;
        ++rebuilds;
        if (force) ++forcedRebuilds;

        std::set<std::string> installable;
        std::set<std::string> waiting;
        for (const auto& path : requestedPaths) {
            // With only "/a" present, a request for "/a/b" is installable because its parent
            // exists, while "/a/b/c" waits on "/a" until "/a/b" appears.
            if (somethingExists(path) || somethingExists(deletingLastPathComponent(path))) {
                installable.insert(path);
            } else {
                waiting.insert(nearestExistingDirectory(path));
            }
        }

        std::set<std::string> failedRoots;
        for (const auto& folder : waiting) {
            // A folder that failed to open has no entry here, so a later rebuild that still needs
            // it tries again.
            if (creationSources.contains(folder)) continue;
            using namespace FileObjectEvent;
            std::unique_ptr<FileObjectSource> source;
            int descriptor = openDirectory(folder);
            if (descriptor >= 0) {
                source = FileObjectSource::create(descriptor, write | remove | rename | revoke, queue,
                                                  [weak = self](std::uint32_t) {
                                                      if (auto watcher = weak.lock()) watcher->requestRebuild(false);
                                                  });
            }
            if (!source) {
                failedRoots.insert(folder);
                logUnobservable();
                continue;
            }
            creationSources.emplace(folder, std::move(source));
        }
        {
            std::lock_guard lock(stateMutex);
            unavailableRoots = failedRoots;
        }

        std::set<std::string> folders;
        for (const auto& path : installable) {
            if (isFolder(path)) folders.insert(path);
        }
        // Comparing the folder sets as well catches a file replaced by a folder under the same
        // path, which needs its whole tree watched.
        if (force || installable != installedPaths || folders != installedFolders) {
            std::vector<std::string> added;
            for (const auto& path : installable) {
                // A path watched through its parent until now had only its own entry watched:
                // what happened inside it before this stream was not seen.
                if (!installedPaths.contains(path) || (folders.contains(path) && !installedFolders.contains(path))) {
                    added.push_back(path);
                }
            }
            // The replacement is made before the old stream is touched: if that throws, the old
            // stream and the installed sets stay in place.
            std::shared_ptr<FileEventStream> replacement = makeEventStream(installable, folders);
            auto previous = std::move(stream);
            stream = replacement;
            {
                // The published copy must let go of the old stream before previous.reset(), or
                // that reset would not release it.
                std::lock_guard lock(stateMutex);
                publishedStream = replacement;
            }
            previous.reset(); // stopped before the paths it watched are reported
            installedPaths = installable;
            installedFolders = folders;
            if (report && !added.empty()) {
                std::vector<FileSystemChange> changes;
                for (const auto& path : added) changes.push_back({path, true});
                onChange(changes);
            }
        }

        std::erase_if(creationSources, [&](const auto& entry) { return !waiting.contains(entry.first); });

        for (const auto& path : requestedPaths) {
            if (installable.contains(path)) continue;
            // A parent folder created while this rebuild ran.
            if (somethingExists(deletingLastPathComponent(path))) {
                // One request is enough, because the next rebuild goes through all requested paths
                // again.
                requestRebuild(false);
                break;
            }
        }
    }

    std::shared_ptr<FileEventStream> makeEventStream(const std::set<std::string>& installable,
                                                     const std::set<std::string>& folders)
    {
        if (installable.empty()) return nullptr;
        std::vector<FileEventStream::Folder> streamFolders;
        for (const auto& path : installable) {
            // Only a root that is a folder needs its whole tree; for a file or a missing root the
            // entries of its parent folder tell everything.
            const bool ownFolder = folders.contains(path);
            // A file "/p/a" adds "/p" with false, so only that folder's entries are followed; a
            // folder "/p/d" adds itself with true.
            streamFolders.push_back({ownFolder ? path : nearestExistingDirectory(path), ownFolder});
        }
        // The request has to hop to the watcher's queue before touching its state, because events
        // arrive on the stream's own queue. A strong reference to the watcher here would form a
        // cycle, as the watcher holds the stream and the stream's callback holds this context.
        auto context = std::make_shared<EventContext>(installable, onChange, [weak = self, queue = std::weak_ptr(queue)] {
            if (auto target = queue.lock()) {
                target->async([weak] {
                    if (auto watcher = weak.lock()) watcher->requestRebuild(true);
                });
            }
        });
        // A latency of 0 is raised to 0.05 here, while 0.3 passes unchanged.
        auto made = FileEventStream::create(
            std::move(streamFolders), std::max(latency, minimumLatency),
            [context](const std::vector<FileEvent>& events) { context->handleEvents(events); },
            "io.corvell.tandril.file-events", [](const std::string&, int) { logUnobservable(); });
        if (!made) throw WatchError::cannotStart();
        ++streamsMade;
        return std::shared_ptr<FileEventStream>(std::move(made));
    }

    // On the queue.
    void requestRebuild(bool force)
    {
        if (isCancelled) return;
        // Recorded before the early return: if an unforced request is followed by a forced one
        // within the delay, the single rebuild is forced. The delay runs from the first request,
        // and later ones do not extend it.
        forceNextRebuild = forceNextRebuild || force;
        if (topologyPending) return;
        topologyPending = true;
        queue->asyncAfter(topologyDelay, [weak = self] {
            auto watcher = weak.lock();
            if (!watcher || watcher->isCancelled || !watcher->topologyPending) return;
            // Cleared before the rebuild, because rebuildTopology() may itself call
            // requestRebuild(), which would otherwise return without scheduling anything.
            watcher->topologyPending = false;
            const bool forced = std::exchange(watcher->forceNextRebuild, false);
            try {
                watcher->rebuildTopology(forced, true);
            } catch (const WatchError&) {
                // No replacement stream could be started, so changes may go unseen; the handler is
                // told to rescan each requested path.
                std::vector<FileSystemChange> changes;
                for (const auto& path : watcher->requestedPaths) changes.push_back({path, true});
                if (!changes.empty()) watcher->onChange(changes);
            }
        });
    }

    // On the queue.
    void tearDown()
    {
        // Set first so that a delayed rebuild finds it and stops. Running the teardown again has
        // nothing left to release, so the destructor can follow an explicit cancel().
        isCancelled = true;
        topologyPending = false;
        {
            std::lock_guard lock(stateMutex);
            publishedStream.reset();
        }
        stream.reset();
        creationSources.clear();
        fileSources.clear();
    }
};

FileSystemEventWatcher::FileSystemEventWatcher(const std::vector<std::string>& roots,
                                               const std::vector<std::string>& files, double latency,
                                               ChangeHandler onChange)
    : FileSystemEventWatcher(roots, files, latency, std::move(onChange), openForEvents)
{
}

FileSystemEventWatcher::FileSystemEventWatcher(const FileWatchScope& scope, double latency, ChangeHandler onChange)
    : FileSystemEventWatcher(std::vector<std::string>(scope.roots.begin(), scope.roots.end()),
                             std::vector<std::string>(scope.files.begin(), scope.files.end()), latency,
                             std::move(onChange))
{
}

FileSystemEventWatcher::FileSystemEventWatcher(const std::vector<std::string>& roots,
                                               const std::vector<std::string>& files, double latency,
                                               ChangeHandler onChange, OpenDirectory openDirectory)
    : impl_(std::make_shared<Impl>())
{
    // rebuildTopology() hands `self` to its callbacks, so it must be set before the first rebuild;
    // otherwise their lock() would give null and they would do nothing.
    impl_->self = impl_;
    for (const auto& root : roots) impl_->requestedPaths.insert(canonicalPath(root));
    impl_->latency = latency;
    impl_->openDirectory = std::move(openDirectory);
    impl_->onChange = [cancelled = impl_->cancelled, handler = std::move(onChange)](
                          const std::vector<FileSystemChange>& changes) {
        if (changes.empty() || cancelled->load() || !handler) return;
        const void* watcher = cancelled.get();
        deliveringWatchers.push_back(watcher);
        struct Leave {
            const void* watcher;
            ~Leave()
            {
                // The guard's destructor also runs when the handler throws. Searching from the
                // back removes the latest entry if calls are nested; for the last element,
                // std::next(rbegin()).base() is end() - 1, the position erase() needs.
                auto it = std::find(deliveringWatchers.rbegin(), deliveringWatchers.rend(), watcher);
                if (it != deliveringWatchers.rend()) deliveringWatchers.erase(std::next(it).base());
            }
        } leave{watcher};
        handler(changes);
    };

    std::set<std::string> filePaths;
    for (const auto& file : files) filePaths.insert(canonicalPath(file));
    try {
        impl_->queue->sync([&] {
            auto& impl = *impl_;
            impl.rebuildTopology(false, false);
            for (const auto& path : filePaths) {
                // A file that cannot be watched is only recorded, while a WatchError from building
                // the stream above fails the whole construction.
                try {
                    impl.fileSources.emplace(path, std::make_unique<ShallowFileSource>(path, impl.onChange));
                } catch (const WatchError&) {
                    std::lock_guard lock(impl.stateMutex);
                    impl.unavailableFiles.insert(path);
                    logUnobservable();
                }
            }
        });
    } catch (...) {
        // No destructor runs for an object whose constructor threw, so cancel() would not be
        // reached and the teardown is done here.
        impl_->cancelled->store(true);
        impl_->queue->sync([impl = impl_] { impl->tearDown(); });
        throw;
    }
}

FileSystemEventWatcher::~FileSystemEventWatcher() { cancel(); }

bool FileSystemEventWatcher::hasUnavailablePaths() const
{
    std::shared_ptr<FileEventStream> stream;
    {
        std::lock_guard lock(impl_->stateMutex);
        if (!impl_->unavailableRoots.empty() || !impl_->unavailableFiles.empty()) return true;
        // Copying the pointer keeps the stream alive after the lock is released, even if a rebuild
        // replaces it meanwhile.
        stream = impl_->publishedStream;
    }
    return stream && !stream->unwatchedFolders().empty();
}

void FileSystemEventWatcher::cancel()
{
    // Set before any waiting, so deliveries that have not yet passed the wrapper's check are
    // dropped while the teardown is queued.
    impl_->cancelled->store(true);
    auto task = [impl = impl_] { impl->tearDown(); };
    if (isDeliveringOnThisThread(impl_->cancelled.get()) && !impl_->queue->isCurrent()) {
        // Called from the handler on a stream or source queue: the teardown would wait for
        // this very call to finish. Nothing is delivered any more; tear down right after.
        impl_->queue->async(task);
    } else {
        impl_->queue->sync(task);
    }
}

// The request still waits out topologyDelay and merges with a pending one; it does nothing once
// the watcher is cancelled or gone.
void FileSystemEventWatcher::scheduleTopologyRebuild(bool force)
{
    impl_->queue->async([weak = std::weak_ptr(impl_), force] {
        if (auto impl = weak.lock()) impl->requestRebuild(force);
    });
}

FileSystemEventWatcher::Topology FileSystemEventWatcher::topology() const
{
    Topology result;
    // Read on the queue so that the queue's members all belong to one moment. Once tearDown() has
    // run, installedPaths still lists the last paths while hasStream is false.
    impl_->queue->sync([&] {
        const auto& impl = *impl_;
        result.requestedPaths = impl.requestedPaths;
        result.installedPaths = impl.installedPaths;
        for (const auto& [folder, source] : impl.creationSources) result.waitingAncestors.insert(folder);
        for (const auto& [path, source] : impl.fileSources) result.filePaths.insert(path);
        result.hasStream = impl.stream != nullptr;
        if (impl.stream) result.unwatchedFolders = impl.stream->unwatchedFolders();
        result.streamsMade = impl.streamsMade;
        result.rebuilds = impl.rebuilds;
        result.forcedRebuilds = impl.forcedRebuilds;
        result.isCancelled = impl.isCancelled;
        std::lock_guard lock(impl.stateMutex);
        result.unavailableRoots = impl.unavailableRoots;
        result.unavailableFiles = impl.unavailableFiles;
    });
    return result;
}

} // namespace tandril
