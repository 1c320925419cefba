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
        std::uint64_t id = 0;
    };
    std::map<std::string, Watch> folderWatches;
    std::uint64_t nextWatchId = 1;
    std::vector<InotifyHub::Token> ancestorWatches;

    mutable std::mutex pendingMutex;
    std::vector<FileEvent> pending;
    bool flushScheduled = false;
    bool overflowed = false;
    bool overflowReported = false;
    bool delivering = true;
    std::set<std::string> unwatched;

    void post(FileEvent event)
    {
        std::lock_guard lock(pendingMutex);
        if (!delivering) return;
        if (overflowed) return;
        if (pending.size() >= pendingLimit) {
            overflowed = true;
            pending.clear();
            for (const auto& folder : folders) {
                pending.push_back({folder.path, FileEventFlag::mustScanSubDirs | FileEventFlag::userDropped});
            }
        } else {
            pending.push_back(std::move(event));
        }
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
            overflowReported = false;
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

    // Watches `path` and, when recursive, every folder below it. Runs under the hub's lock.
    void watchFolder(const std::string& path, bool recursive, bool appeared)
    {
        if (folderWatches.contains(path)) return;
        const bool top = topFolders.contains(path);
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
            return;
        }
        folderWatches.emplace(path, Watch{*token, id});
        if (!recursive && !appeared) return;

        DIR* directory = ::opendir(path.c_str());
        if (directory == nullptr) return;
        bool hasEntries = false;
        std::vector<std::string> subfolders;
        while (const dirent* entry = ::readdir(directory)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            hasEntries = true;
            if (!recursive) break;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                isFolder = ::lstat(joinPath(path, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            if (isFolder) subfolders.push_back(joinPath(path, name));
        }
        ::closedir(directory);
        // Entries made between the folder's creation and its watch were never seen.
        if (appeared && hasEntries) post({path, FileEventFlag::mustScanSubDirs | FileEventFlag::itemIsDir});
        for (const auto& subfolder : subfolders) watchFolder(subfolder, recursive, false);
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
            // Every watch of the stream hears of the overflow; one report per folder is enough.
            {
                std::lock_guard lock(pendingMutex);
                if (std::exchange(overflowReported, true)) return;
            }
            for (const auto& top : folders) {
                post({top.path, FileEventFlag::mustScanSubDirs | FileEventFlag::kernelDropped});
            }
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
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) watchFolder(path, true, true);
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
    {
        auto guard = hub.lock();
        for (const auto& folder : state->folders) state->watchFolder(folder.path, folder.recursive, false);
        state->watchAncestors();
        state->running = true;
    }
    return std::unique_ptr<FileEventStream>(new FileEventStream(std::move(state)));
}

FileEventStream::FileEventStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

FileEventStream::~FileEventStream()
{
    {
        auto guard = InotifyHub::shared().lock();
        state_->stopped = true;
        for (const auto& [path, watch] : state_->folderWatches) InotifyHub::shared().removeWatch(watch.token);
        for (auto token : state_->ancestorWatches) InotifyHub::shared().removeWatch(token);
        state_->folderWatches.clear();
        state_->ancestorWatches.clear();
    }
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
