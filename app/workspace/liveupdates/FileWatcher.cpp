#include "app/workspace/liveupdates/FileWatcher.h"

#include "app/concurrency/Background.h"
#include "services/watch/FileSystemEventWatcher.h"

#include <mutex>

namespace tandril {

namespace {

// Starting a watcher walks every folder below its roots (thousands for a large workspace's git
// metadata), so it starts on the worker pool and the main thread never waits for the disk.
// Changes made before it is in place are not reported: it says when it is.
class LiveFileWatcher final : public FileWatcher {
public:
    LiveFileWatcher(FileWatchScope scope, std::chrono::milliseconds latency, FileWatcherCallback callback,
                    FileWatcherStarted started)
        : state_(std::make_shared<State>())
    {
        auto guarded = [state = std::weak_ptr<State>(state_), callback = std::move(callback)](
                           const std::vector<FileSystemChange>& changes) {
            auto strong = state.lock();
            if (!strong) return;
            std::lock_guard lock(strong->delivering);
            if (!strong->cancelled) callback(changes);
        };
        detail::startOnWorkerPool(
            [state = state_, scope = std::move(scope), latency, guarded = std::move(guarded),
             started = std::move(started)] {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->cancelled) return;
                }
                std::unique_ptr<FileSystemEventWatcher> watcher;
                std::exception_ptr failure;
                try {
                    watcher = std::make_unique<FileSystemEventWatcher>(scope, std::chrono::duration<double>(latency).count(),
                                                                       guarded);
                } catch (...) {
                    failure = std::current_exception();
                }
                // Under `delivering`, as the changes are: nothing is said once cancel() returns.
                std::unique_lock delivering(state->delivering);
                std::unique_lock lock(state->mutex);
                if (state->cancelled) {
                    lock.unlock();
                    // Its handler may be waiting for `delivering`: cancelling waits for the handler.
                    delivering.unlock();
                    if (watcher) watcher->cancel();
                    return;
                }
                state->failed = !watcher;
                state->watcher = std::move(watcher);
                lock.unlock();
                if (started) started(failure);
            },
            WorkPriority::utility);
    }
    ~LiveFileWatcher() override { cancel(); }

    void cancel() override
    {
        {
            // Waits for a delivery in progress; none passes afterwards.
            std::lock_guard delivering(state_->delivering);
            std::lock_guard lock(state_->mutex);
            state_->cancelled = true;
        }
        std::unique_ptr<FileSystemEventWatcher> watcher;
        {
            std::lock_guard lock(state_->mutex);
            watcher = std::move(state_->watcher);
        }
        if (watcher) watcher->cancel();
    }

    // One that could not start counts as unavailable, so that the next activation tries again.
    bool hasUnavailablePaths() const override
    {
        std::lock_guard lock(state_->mutex);
        if (state_->failed) return true;
        return state_->watcher && state_->watcher->hasUnavailablePaths();
    }

private:
    struct State {
        std::mutex mutex;
        std::mutex delivering;
        std::unique_ptr<FileSystemEventWatcher> watcher;
        bool cancelled = false;
        bool failed = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace

FileWatcherFactory liveFileWatcherFactory()
{
    return [](FileWatchScope scope, std::chrono::milliseconds latency, FileWatcherCallback callback,
              FileWatcherStarted started) -> std::unique_ptr<FileWatcher> {
        return std::make_unique<LiveFileWatcher>(std::move(scope), latency, std::move(callback), std::move(started));
    };
}

} // namespace tandril
