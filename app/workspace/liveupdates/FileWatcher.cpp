#include "app/workspace/liveupdates/FileWatcher.h"

#include "services/watch/FileSystemEventWatcher.h"

namespace tandril {

namespace {

class LiveFileWatcher final : public FileWatcher {
public:
    LiveFileWatcher(const FileWatchScope& scope, std::chrono::milliseconds latency, FileWatcherCallback callback)
        : watcher_(scope, std::chrono::duration<double>(latency).count(), std::move(callback))
    {
    }
    void cancel() override { watcher_.cancel(); }
    bool hasUnavailablePaths() const override { return watcher_.hasUnavailablePaths(); }

private:
    FileSystemEventWatcher watcher_;
};

} // namespace

FileWatcherFactory liveFileWatcherFactory()
{
    return [](const FileWatchScope& scope, std::chrono::milliseconds latency,
              FileWatcherCallback callback) -> std::unique_ptr<FileWatcher> {
        return std::make_unique<LiveFileWatcher>(scope, latency, std::move(callback));
    };
}

} // namespace tandril
