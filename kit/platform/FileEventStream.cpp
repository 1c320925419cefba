#include "platform/FileEventStream.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "platform/InotifyHub.h"

namespace tandril {
namespace {

// Beyond this many undelivered events a batch is replaced by rescans of every folder.
constexpr std::size_t pendingLimit = 8192;

constexpr std::uint32_t folderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t ancestorMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

std::string joinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool liesWithin(const std::string& path, const std::string& folder)
{
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string parentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::uint32_t flagsOf(std::uint32_t mask)
{
    using namespace FileEventFlag;
    std::uint32_t flags = 0;
    if (mask & IN_CREATE) flags |= itemCreated;
    if (mask & IN_DELETE) flags |= itemRemoved;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= itemRenamed;
    if (mask & IN_MODIFY) flags |= itemModified;
    if (mask & IN_ATTRIB) flags |= itemInodeMetaMod;
    flags |= (mask & IN_ISDIR) ? itemIsDir : itemIsFile;
    return flags;
}

} // namespace

struct FileEventStream::State {
    std::vector<Folder> folders;
    std::set<std::string> topFolders;
    std::chrono::nanoseconds latency{};
    Callback callback;
    UnwatchableCallback onUnwatchable;
    std::shared_ptr<SerialQueue> queue;
    std::weak_ptr<State> self;

    // Guarded by the hub's lock.
    bool stopped = false;
    bool running = false;
    struct Watch {
        InotifyHub::Token token = 0;
        std::uint64_t id = 0; // increasing: tells watches made later from earlier ones
        ino_t inode = 0;
    };
    std::map<std::string, Watch> folderWatches;
    std::uint64_t nextWatchId = 1;
    bool rewalkPending = false;
    std::vector<InotifyHub::Token> ancestorWatches;

    mutable std::mutex pendingMutex;
    std::vector<FileEvent> pending;
    bool flushScheduled = false;
    bool overflowed = false;
    bool delivering = true;
    std::set<std::string> unwatched;

    void post(FileEvent event)
    {
        std::lock_guard lock(pendingMutex);
        if (!delivering) return;
        if (!overflowed && pending.size() >= pendingLimit) {
            // Too many to deliver one by one: every stream folder is rescanned instead. What was
            // said of a stream folder itself (a root change, a kernel overflow) is kept in its
            // rescan, or its owner would never hear of it.
            std::vector<FileEvent> rescans;
            for (const auto& folder : folders) {
                rescans.push_back({folder.path, FileEventFlag::mustScanSubDirs | FileEventFlag::userDropped});
            }
            for (const auto& queued : pending) {
                if (!topFolders.contains(queued.path)) continue;
                auto rescan = std::find_if(rescans.begin(), rescans.end(),
                                           [&](const FileEvent& candidate) { return candidate.path == queued.path; });
                if (rescan != rescans.end()) rescan->flags |= queued.flags;
            }
            pending = std::move(rescans);
            overflowed = true;
        }
        if (overflowed) {
            // The batch already asks for a rescan of every stream folder; what is said of a
            // stream folder itself still reaches it.
            if (!topFolders.contains(event.path)) return;
            auto same = std::find_if(pending.begin(), pending.end(),
                                     [&](const FileEvent& queued) { return queued.path == event.path; });
            if (same != pending.end()) {
                same->flags |= event.flags;
                return;
            }
        }
        pending.push_back(std::move(event));
        if (flushScheduled) return;
        flushScheduled = true;
        queue->asyncAfter(latency, [weak = self] {
            auto state = weak.lock();
            if (state) state->flush();
        });
    }

    void flush()
    {
        std::vector<FileEvent> batch;
        {
            std::lock_guard lock(pendingMutex);
            batch.swap(pending);
            flushScheduled = false;
            overflowed = false;
            if (!delivering) return;
        }
        if (!batch.empty()) callback(batch);
    }

    void markUnwatchable(const std::string& path, int error)
    {
        {
            std::lock_guard lock(pendingMutex);
            unwatched.insert(path);
        }
        if (onUnwatchable) onUnwatchable(path, error);
        if (running) post({path, FileEventFlag::mustScanSubDirs});
    }

    enum class Added { added, alreadyWatched, failed };

    // Adds the kernel watch of one folder. Runs under the hub's lock. `inode` is the folder's
    // inode as its parent's listing gave it, or 0 to look it up: a path already watched with
    // another inode was replaced while its events were lost, and gets a new watch.
    Added addFolderWatch(const std::string& path, bool recursive, ino_t inode)
    {
        const bool top = topFolders.contains(path);
        if (inode == 0) {
            struct stat info {};
            const int status = top ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
            if (status == 0) inode = info.st_ino;
        }
        if (auto existing = folderWatches.find(path); existing != folderWatches.end()) {
            if (existing->second.inode == inode || inode == 0) return Added::alreadyWatched;
            if (top) {
                // The stream does not follow a replaced folder of its own; its owner makes a new one.
                post({path, FileEventFlag::rootChanged});
                return Added::alreadyWatched;
            }
            InotifyHub::shared().removeWatch(existing->second.token);
            folderWatches.erase(existing);
        }
        std::uint32_t mask = folderMask | (top ? 0 : IN_DONT_FOLLOW);
        int error = 0;
        const std::uint64_t id = nextWatchId++;
        auto token = InotifyHub::shared().addWatch(
            path, mask,
            [weak = self, path, recursive, id](const InotifyHub::Event& event) {
                if (auto state = weak.lock()) state->handleFolderEvent(path, recursive, id, event);
            },
            &error);
        if (!token) {
            if (error == ENOENT || error == ENOTDIR) {
                // Gone before it could be watched: for a stream folder that is a root change,
                // for a folder below one its parent has already reported the removal.
                if (top) post({path, FileEventFlag::rootChanged});
            } else {
                markUnwatchable(path, error);
            }
            return Added::failed;
        }
        folderWatches.emplace(path, Watch{*token, id, inode});
        return Added::added;
    }

    // Watches the folders below `path`, whose own watch is in place. The hub's lock is taken for
    // one folder at a time, never for the whole walk: the reader thread must keep draining the
    // kernel queue while a large tree is walked, or the queue overflows. `appeared`: the folder
    // was created or moved in after the stream started. `intoWatched`: also descend into folders
    // that are watched already (after an overflow, folders below them may lack watches).
    // `seen` collects every folder found.
    void walk(const std::string& path, bool appeared, bool intoWatched, std::set<std::string>* seen)
    {
        std::vector<std::string> toVisit{path};
        while (!toVisit.empty()) {
            const std::string folder = std::move(toVisit.back());
            toVisit.pop_back();
            DIR* directory = ::opendir(folder.c_str());
            if (directory == nullptr) continue;
            bool hasEntries = false;
            std::vector<std::pair<std::string, ino_t>> subfolders;
            while (const dirent* entry = ::readdir(directory)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                hasEntries = true;
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    isFolder = ::lstat(joinPath(folder, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                }
                if (isFolder) subfolders.emplace_back(joinPath(folder, name), entry->d_ino);
            }
            ::closedir(directory);
            // Entries made between the folder's creation and its watch were never seen.
            if (folder == path && appeared && hasEntries) {
                post({path, FileEventFlag::mustScanSubDirs | FileEventFlag::itemIsDir});
            }
            for (auto& [subfolder, inode] : subfolders) {
                Added added;
                {
                    auto guard = InotifyHub::shared().lock();
                    if (stopped) return;
                    added = addFolderWatch(subfolder, true, inode);
                }
                if (added == Added::failed) continue;
                if (seen != nullptr) seen->insert(subfolder);
                if (added == Added::added || intoWatched) toVisit.push_back(std::move(subfolder));
            }
        }
    }

    // Runs on the stream's queue after the kernel dropped events: folders created meanwhile
    // are watched, watches of folders gone meanwhile are released, and only then is every
    // stream folder reported for a rescan, so a rescan sees everything that later changes.
    void recoverFromOverflow()
    {
        std::uint64_t firstNewId = 0;
        {
            auto guard = InotifyHub::shared().lock();
            rewalkPending = false;
            if (stopped) return;
            firstNewId = nextWatchId;
        }
        for (const auto& top : folders) {
            Added added;
            {
                auto guard = InotifyHub::shared().lock();
                if (stopped) return;
                added = addFolderWatch(top.path, top.recursive, 0);
            }
            if (added == Added::failed || !top.recursive) continue;
            std::set<std::string> seen;
            walk(top.path, false, true, &seen);
            auto guard = InotifyHub::shared().lock();
            if (stopped) return;
            // Watches made since the walk began belong to folders that appeared during it.
            const std::string prefix = top.path == "/" ? top.path : top.path + "/";
            for (auto it = folderWatches.lower_bound(prefix);
                 it != folderWatches.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
                if (it->second.id < firstNewId && !seen.contains(it->first)) {
                    InotifyHub::shared().removeWatch(it->second.token);
                    it = folderWatches.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& top : folders) {
            post({top.path, FileEventFlag::mustScanSubDirs | FileEventFlag::kernelDropped});
        }
    }

    void walkLater(const std::string& path)
    {
        queue->async([weak = self, path] {
            if (auto state = weak.lock()) state->walk(path, true, false, nullptr);
        });
    }

    void unwatchTree(const std::string& path)
    {
        if (auto it = folderWatches.find(path); it != folderWatches.end()) {
            InotifyHub::shared().removeWatch(it->second.token);
            folderWatches.erase(it);
        }
        const std::string prefix = path == "/" ? path : path + "/";
        for (auto it = folderWatches.lower_bound(prefix);
             it != folderWatches.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
            InotifyHub::shared().removeWatch(it->second.token);
            it = folderWatches.erase(it);
        }
    }

    void handleFolderEvent(const std::string& folder, bool recursive, std::uint64_t id, const InotifyHub::Event& event)
    {
        if (stopped) return;
        if (event.mask & IN_Q_OVERFLOW) {
            // Every watch of the stream hears of the overflow; one recovery is enough. It walks
            // on the stream's queue: the reader thread must get back to the kernel queue.
            if (std::exchange(rewalkPending, true)) return;
            queue->async([weak = self] {
                if (auto state = weak.lock()) state->recoverFromOverflow();
            });
            return;
        }
        if (event.name.empty()) {
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                if (topFolders.contains(folder)) post({folder, FileEventFlag::rootChanged});
                // The kernel dropped this watch; a newer one for the same path stays.
                auto it = folderWatches.find(folder);
                if ((event.mask & IN_IGNORED) && it != folderWatches.end() && it->second.id == id) folderWatches.erase(it);
            }
            return;
        }
        const std::string path = joinPath(folder, event.name);
        post({path, flagsOf(event.mask)});
        if (!recursive || (event.mask & IN_ISDIR) == 0) return;
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) unwatchTree(path);
        // The new folder's own watch is made at once, so nothing made inside it from now on is
        // missed; what it holds already is walked on the stream's queue, off the reader thread.
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && addFolderWatch(path, true, 0) == Added::added) walkLater(path);
    }

    void watchAncestors()
    {
        // ancestor folder -> (entry name on the way down -> stream folders below it)
        std::map<std::string, std::multimap<std::string, std::string>> chains;
        for (const auto& top : topFolders) {
            for (std::string child = top; child != "/";) {
                std::string parent = parentOf(child);
                chains[parent].emplace(child.substr(child.rfind('/') + 1), top);
                child = parent;
            }
        }
        for (auto& [ancestor, entries] : chains) {
            // Best effort: an ancestor that cannot be watched only loses the root-change report.
            auto token = InotifyHub::shared().addWatch(
                ancestor, ancestorMask,
                [weak = self, entries](const InotifyHub::Event& event) {
                    auto state = weak.lock();
                    if (!state || state->stopped || (event.mask & IN_Q_OVERFLOW)) return;
                    if (event.name.empty()) {
                        if (event.mask & IN_UNMOUNT) {
                            for (const auto& [name, top] : entries) state->post({top, FileEventFlag::rootChanged});
                        }
                        return;
                    }
                    auto [first, last] = entries.equal_range(event.name);
                    for (auto it = first; it != last; ++it) state->post({it->second, FileEventFlag::rootChanged});
                });
            if (token) ancestorWatches.push_back(*token);
        }
    }
};

std::unique_ptr<FileEventStream> FileEventStream::create(std::vector<Folder> folders, double latency, Callback callback,
                                                         std::string queueLabel, UnwatchableCallback onUnwatchable)
{
    auto state = std::make_shared<State>();
    state->self = state;
    state->latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(latency));
    state->callback = std::move(callback);
    state->onUnwatchable = std::move(onUnwatchable);

    // A folder inside a recursive one is already covered by it.
    std::map<std::string, bool> byPath;
    for (const auto& folder : folders) byPath[folder.path] = byPath[folder.path] || folder.recursive;
    for (const auto& [path, recursive] : byPath) {
        bool covered = std::any_of(byPath.begin(), byPath.end(), [&](const auto& other) {
            return other.second && other.first != path && liesWithin(path, other.first);
        });
        if (!covered) state->folders.push_back({path, recursive});
    }
    for (const auto& folder : state->folders) state->topFolders.insert(folder.path);

    auto& hub = InotifyHub::shared();
    if (!hub.isAvailable()) return nullptr;
    state->queue = std::make_shared<SerialQueue>(std::move(queueLabel));
    for (const auto& folder : state->folders) {
        State::Added added;
        {
            auto guard = hub.lock();
            added = state->addFolderWatch(folder.path, folder.recursive, 0);
        }
        if (added == State::Added::added && folder.recursive) state->walk(folder.path, false, false, nullptr);
    }
    {
        auto guard = hub.lock();
        state->watchAncestors();
        state->running = true;
    }
    return std::unique_ptr<FileEventStream>(new FileEventStream(std::move(state)));
}

FileEventStream::FileEventStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

FileEventStream::~FileEventStream()
{
    std::vector<InotifyHub::Token> tokens;
    {
        auto guard = InotifyHub::shared().lock();
        state_->stopped = true;
        for (const auto& [path, watch] : state_->folderWatches) tokens.push_back(watch.token);
        tokens.insert(tokens.end(), state_->ancestorWatches.begin(), state_->ancestorWatches.end());
        state_->folderWatches.clear();
        state_->ancestorWatches.clear();
    }
    // Without the hub's lock: every watch dropped queues an event that the reader must keep
    // reading, or a large tree overflows the kernel queue for every other stream. Events that
    // come meanwhile find the stream stopped.
    InotifyHub::shared().removeWatches(tokens);
    // What was collected is still delivered: an owner replacing this stream by a new one loses
    // no event of the time before the new one watched. A batch being delivered right now
    // finishes before the stream is gone.
    auto queue = state_->queue;
    if (!queue->isCurrent()) queue->sync([state = state_] { state->flush(); });
    std::lock_guard lock(state_->pendingMutex);
    state_->delivering = false;
    state_->pending.clear();
}

std::set<std::string> FileEventStream::unwatchedFolders() const
{
    std::lock_guard lock(state_->pendingMutex);
    return state_->unwatched;
}

std::vector<FileEventStream::Folder> FileEventStream::folders() const { return state_->folders; }

} // namespace tandril
