/*
 * Watches a folder for as long as the returned object lives or until it is cancelled. The factory
 * starts the repository's access before opening the folder, then hands the event source and the
 * duty to end that access to the watcher. If no source comes about, the factory ends the access
 * itself.
 */
#include "app/workspace/worktrees/DirectoryContentsWatcher.h"

#include "platform/FileObjectSource.h"
#include "platform/SerialQueue.h"

namespace tandril {

namespace {

// All live watchers share this one serial queue, so their handlers run one after another and a
// slow handler delays the others.
std::shared_ptr<SerialQueue> utilityQueue()
{
    static const auto queue = std::make_shared<SerialQueue>("io.corvell.tandril.directory-contents");
    return queue;
}

class LiveDirectoryContentsWatcher final : public DirectoryContentsWatcher {
public:
    LiveDirectoryContentsWatcher(std::string path, Repository repository, bool accessing,
                                 std::unique_ptr<FileObjectSource> source)
        : path_(std::move(path)), repository_(std::move(repository)), accessing_(accessing), source_(std::move(source))
    {
    }
    ~LiveDirectoryContentsWatcher() override { cancel(); }

    const std::string& directoryPath() const override { return path_; }

    void cancel() override
    {
        // The flag keeps an explicit cancel followed by the destructor from ending the access
        // twice. Access is ended only if starting it succeeded, which keeps the two calls
        // balanced.
        if (cancelled_) return;
        cancelled_ = true;
        source_->cancel();
        if (accessing_) repository_.stopAccessingSecurityScopedResource();
    }

private:
    std::string path_;
    Repository repository_;
    bool accessing_;
    std::unique_ptr<FileObjectSource> source_;
    bool cancelled_ = false;
};

} // namespace

DirectoryContentsWatcherFactory liveDirectoryContentsWatcherFactory()
{
    return [](const std::string& path, const Repository& repository,
              std::function<void()> eventHandler) -> std::unique_ptr<DirectoryContentsWatcher> {
        const bool accessing = repository.startAccessingSecurityScopedResource();
        const int descriptor = openForEvents(path);
        std::unique_ptr<FileObjectSource> source;
        // A negative descriptor leaves the source empty, so a failed open and a failed creation
        // both end in the branch below.
        if (descriptor >= 0) {
            using namespace FileObjectEvent;
            source = FileObjectSource::create(descriptor, write | extend | attrib | link | rename | remove,
                                              utilityQueue(),
                                              [eventHandler = std::move(eventHandler)](std::uint32_t) { eventHandler(); });
        }
        if (!source) {
            if (accessing) repository.stopAccessingSecurityScopedResource();
            return nullptr;
        }
        return std::make_unique<LiveDirectoryContentsWatcher>(path, repository, accessing, std::move(source));
    };
}

} // namespace tandril
