/*
 * Drives a live update monitor over real git repositories and real file watchers, from a change on
 * disk to the callback that reports it. The first test passes each report to a model and waits for
 * a new head commit to show there. The second replaces the watcher factory with one that lets the
 * first watcher run but parks the later ones, which holds the handover between watchers open while
 * git changes the repository. In both, the monitor is declared after what its callback uses, so it
 * is destroyed first.
 */
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"

#include "core/PathForm.h"
#include "services/git/GitService.h"
#include "support/GitTestRepository.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <utility>

namespace tandril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LiveUpdateEndToEnd, ACommitReachesTheModelThroughTheRealWatcher)
{
    testing::GitSandbox sandbox;
    const auto main = sandbox.makeRepository("repo");

    // Wired as the application wires them, over the sandbox's git.
    const auto services = LiveServices::make(std::make_shared<const GitService>(
        sandbox.path("worktrees"), "{repo}", [&] { return sandbox.environment(); }));
    Repository repository(Uuid::random(), "repo", main);
    repository.location.gitCommonDirectoryPath = main + "/.git";

    TandrilModel model(*services.dataClient);
    auto loaded = model.refreshRepository(repository);
    ASSERT_TRUE(testing::pumpUntil([&] { return loaded.isFinished(); }));
    ASSERT_EQ(model.worktreesByRepositoryID().at(repository.id).size(), 1u);
    // A copy, so the refresh that replaces the snapshots can't change the value compared later.
    const auto firstHead = model.worktreesByRepositoryID().at(repository.id)[0].head;

    GitLiveUpdateMonitor monitor(services);
    QPointer<TandrilModel> weakModel(&model);
    monitor.update({repository}, true, [weakModel](const Repository& r, const GitLiveUpdateMonitor::ChangedPaths& paths) {
        return weakModel ? weakModel->refreshChangedWorktrees(r, paths) : Task::finished();
    });
    ASSERT_TRUE(testing::pumpUntil([&] { return monitor.isReady(); }));
    // Let the start report pass before committing.
    testing::pumpFor(600ms);

    // Nothing below refreshes the model by hand, so a new head can only arrive through the
    // monitor's callback.
    sandbox.commit(main, "second.txt");
    ASSERT_TRUE(testing::pumpUntil([&] {
        // Looked up again on every poll because a refresh may replace the list; an empty one
        // counts as not there yet.
        const auto& snapshots = model.worktreesByRepositoryID().at(repository.id);
        return !snapshots.empty() && snapshots[0].head != firstHead;
    }, 15s));
    monitor.stop();
}

// Real watchers, of which all but the first wait until the test lets them start walking.
class HeldLiveWatchers {
public:
    FileWatcherFactory factory()
    {
        // Captures this for the count and the held list, so the factory must not be called once
        // this object is gone.
        return [this](FileWatchScope scope, std::chrono::milliseconds latency, FileWatcherCallback callback,
                      FileWatcherStarted started) -> std::unique_ptr<FileWatcher> {
            const auto live = liveFileWatcherFactory();
            if (asked_++ == 0) {
                // Counts before passing the changes on. The counter is shared and atomic, so a
                // late callback from another thread still has something valid to write to.
                auto counted = [delivered = firstDelivered_, callback](const std::vector<FileSystemChange>& changes) {
                    ++*delivered;
                    callback(changes);
                };
                return live(std::move(scope), latency, std::move(counted),
                            [watching = firstWatching_, started](std::exception_ptr error) {
                                *watching = !error;
                                started(error);
                            });
            }
            auto state = std::make_shared<Held::State>(Held::State{std::move(scope), latency, std::move(callback),
                                                                   std::move(started), nullptr, false});
            // The list and the returned wrapper share one state: releaseAll can start the watcher
            // after the monitor has taken the wrapper, and sees when the monitor cancelled it
            // meanwhile.
            held_.push_back(state);
            return std::make_unique<Held>(state);
        };
    }
    bool firstWatches() const { return *firstWatching_; }
    int deliveredByFirst() const { return *firstDelivered_; }
    std::size_t heldCount() const { return held_.size(); }
    void releaseAll()
    {
        // The list is emptied before the loop, so a watcher requested while these start joins a
        // fresh list and stays held until the next call.
        for (const auto& state : std::exchange(held_, {})) {
            if (!state->cancelled) {
                state->inner = liveFileWatcherFactory()(state->scope, state->latency, state->callback, state->started);
            }
        }
    }

private:
    struct Held final : FileWatcher {
        struct State {
            FileWatchScope scope;
            std::chrono::milliseconds latency;
            FileWatcherCallback callback;
            FileWatcherStarted started;
            std::unique_ptr<FileWatcher> inner;
            bool cancelled;
        };
        explicit Held(std::shared_ptr<State> state) : state(std::move(state)) {}
        ~Held() override { cancel(); }
        void cancel() override
        {
            // Also marks a watcher that was never started, which releaseAll then skips. Runs again
            // from the destructor, so the inner watcher may be cancelled twice.
            state->cancelled = true;
            if (state->inner) state->inner->cancel();
        }
        bool hasUnavailablePaths() const override { return state->inner && state->inner->hasUnavailablePaths(); }
        std::shared_ptr<State> state;
    };

    int asked_ = 0;
    std::shared_ptr<std::atomic<bool>> firstWatching_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> firstDelivered_ = std::make_shared<std::atomic<int>>(0);
    std::vector<std::shared_ptr<Held::State>> held_;
};

// The first watcher covers the common directory until the layout's precise one watches. A
// change made while that one is still starting (here held back before it walks a folder) must
// be reported: the first one used to be gone as soon as the next was asked for, and the change
// was never seen.
TEST(LiveUpdateEndToEnd, AChangeMadeWhileTheNextWatcherStartsIsReported)
{
    testing::GitSandbox sandbox;
    const auto main = sandbox.makeRepository("repo");
    auto services = LiveServices::make(std::make_shared<const GitService>(
        sandbox.path("worktrees"), "{repo}", [&] { return sandbox.environment(); }));
    HeldLiveWatchers watchers;
    // Must be replaced before the monitor is built from these services.
    services.makeWatcher = watchers.factory();
    Repository repository(Uuid::random(), "repo", main);
    repository.location.gitCommonDirectoryPath = main + "/.git";

    std::vector<ChangedPaths> reports;
    GitLiveUpdateMonitor monitor(services);
    monitor.update({repository}, true, [&](const Repository&, const ChangedPaths& paths) {
        reports.push_back(paths);
        return Task::finished();
    });
    // Both halves matter: the first watcher is running, and the second has been requested but has
    // no inner watcher yet.
    ASSERT_TRUE(testing::pumpUntil([&] { return watchers.firstWatches() && watchers.heldCount() == 1; }));
    // The start itself may already have delivered something, so only a rise above this count
    // proves the checkout was seen.
    const int deliveredBefore = watchers.deliveredByFirst();
    // Creates a branch and switches to it, which rewrites HEAD in the common directory without
    // making a commit.
    sandbox.git(main, {"checkout", "-q", "-b", "topic"});
    // The first watcher still watches, and hands the change on.
    ASSERT_TRUE(testing::pumpUntil([&] { return watchers.deliveredByFirst() > deliveredBefore; }));
    watchers.releaseAll();
    ASSERT_TRUE(testing::pumpUntil(
        [&] {
            return std::any_of(reports.begin(), reports.end(), [](const ChangedPaths& paths) {
                // A report with no paths that isn't for everything doesn't count, since it would
                // not show that the change got through.
                return paths.isEverything() || !paths.paths().empty();
            });
        },
        15s))
        << reports.size() << " reports, none with the change";
    monitor.stop();
}

} // namespace
} // namespace tandril
