/*
 * Cancels a workspace load at a known point and checks which of its later steps still happen. The
 * location refresh blocks on a gate, which the fixture's coordinator gets through its git
 * operations; in-memory state and preferences take the results, and callbacks record monitor syncs
 * and count selections. The test waits until a refresh stands at the gate, cancels the load, opens
 * the gate and then pumps until the task has finished. A second load through the same open gate
 * shows the uncancelled path.
 */
#include "app/workspace/WorkspaceRepositoryCoordinator.h"

#include "app/shell/ShellTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tandril {
namespace {

using testing::pumpUntil;

// Location refreshes that wait at a gate the test opens.
struct GatedLocations {
    // Guards both open and waiting. A refresh blocks its own thread, so it has to run on another
    // thread than the one that pumps, or the test could never reach release().
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;

    std::shared_ptr<RepositoryGitOperations> operations()
    {
        auto git = std::make_shared<RepositoryGitOperations>();
        // The lambda keeps a pointer to this gate, so the gate must outlive any refresh that uses
        // the returned operations.
        git->refreshLocation = [this](const Repository& repository) {
            std::unique_lock lock(mutex);
            // Counted before the wait, so a test can see that a refresh has arrived. The wait
            // gives up the mutex, which lets waitingCount() and release() take it meanwhile.
            ++waiting;
            opened.wait(lock, [this] { return open; });
            Repository moved = repository;
            moved.name = "renamed";
            return moved;
        };
        return git;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        // Nothing closes the gate again: refreshes that come after the release pass without
        // waiting.
        open = true;
        opened.notify_all();
    }
    int waitingCount()
    {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

struct WorkspaceLoad : testing::ShellFixture {
    GatedLocations locations;
    std::shared_ptr<SharedValue> state = SharedValue::forKey(
        std::make_shared<InMemoryKey<WorkspaceDatabaseState>>(QStringLiteral("load-state"), WorkspaceDatabaseState{}));
    std::shared_ptr<SharedValue> preferences = SharedValue::forKey(
        std::make_shared<InMemoryKey<WorkspacePreferences>>(QStringLiteral("load-preferences"), WorkspacePreferences{}));
    QObject context;
    TandrilModel model{[](const Repository& repository, std::stop_token) {
                           return TandrilModel::Snapshots{
                               WorktreeSnapshot(repository.location.projectRootPath, "main", "a1", GitStatus{}, true)};
                       },
                       [](const Repository&, const TandrilModel::Snapshots& previous, const TandrilModel::ChangedPaths&,
                          std::stop_token) { return previous; },
                       [] { return Date(); }};
    std::vector<std::vector<Repository>> syncs;
    int selections = 0;

    // Each call makes a new coordinator over the same state, model and counters, so the results of
    // several loads add up in one test.
    WorkspaceRepositoryCoordinator coordinator()
    {
        WorkspaceRepositoryCoordinator made;
        made.workspaceState = state;
        made.workspacePreferences = preferences;
        made.model = &model;
        made.git = locations.operations();
        made.syncBrakelMonitor = [this](const std::vector<Repository>& repositories) { syncs.push_back(repositories); };
        made.selectedRepositoryID = [] { return std::optional<Uuid>(); };
        made.selectedWorktreeID = [] { return std::optional<std::string>(); };
        // Counts calls alone and ignores what is selected. With reconciliation switched on below,
        // a load that reaches its end shows up here even though nothing was selected before.
        made.onSelect = [this](std::optional<Uuid>, std::optional<std::string>) { ++selections; };
        made.shouldReconcileSelection = [] { return true; };
        made.context = &context;
        return made;
    }
};

} // namespace

// A load cancelled while the locations are being refreshed still writes back what came back and
// brings the Brakel monitor in line; only the reconciliation of the selection is left out.
TEST_F(WorkspaceLoad, ACancelledLoadStopsOnlyBeforeTheReconciliation)
{
    const Repository repository(Uuid::random(), "original", "/src/original");
    // The stored repository goes in after the state's own initial load, so that load cannot race
    // with it.
    ASSERT_TRUE(pumpUntil([&] { return !state->isLoading(); }));
    state->set(WorkspaceDatabaseState{{repository}, {}, {}});

    const Task load = coordinator().loadWorkspace();
    // Without this wait the cancel could land before the refresh began, and the test would check
    // another point of the load.
    ASSERT_TRUE(pumpUntil([&] { return locations.waitingCount() == 1; }));
    load.cancel();
    locations.release();
    ASSERT_TRUE(pumpUntil([&] { return load.isFinished(); }));

    ASSERT_EQ(state->get<WorkspaceDatabaseState>().repositories.size(), 1u);
    EXPECT_EQ(state->get<WorkspaceDatabaseState>().repositories.front().name, "renamed");
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs.front().front().name, "renamed");
    EXPECT_EQ(selections, 0) << "the cancelled load leaves the selection alone";

    // Not cancelled, the same load reconciles the selection at its end.
    const Task whole = coordinator().loadWorkspace();
    // The gate is still open from the first half, so this load runs through without a release and
    // takes the count from 0 to 1.
    ASSERT_TRUE(pumpUntil([&] { return whole.isFinished(); }));
    EXPECT_EQ(selections, 1);
}

} // namespace tandril
