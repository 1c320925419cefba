/*
 * These tests drive the monitor through a selection of repository and worktree and check which
 * tasks it publishes, and when. In the fixture, discoveries are answered from a table on another
 * thread, file events are fired by hand and time moves only when the fake scheduler is advanced.
 * Results reach the monitor later, so a test changes the selection, waits until the worktree is
 * resolved and only then reads the tasks. The last tests use real folders with the live watcher
 * and the live discovery operation.
 */
#include "app/workspace/commands/TaskDiscoveryMonitor.h"

#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceDataClient.h"
#include "services/tasks/TaskTestSupport.h"
#include "support/WatchTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// Discoveries answered from a table the test fills; each call is recorded.
struct FakeDiscoveries {
    // Guards the table, the recorded calls and the hold flag, which the test changes while
    // discoveries read them on other threads.
    std::mutex mutex;
    std::map<std::string, TaskDiscoveryService::Discovery> byPath;
    std::vector<std::string> calls;
    // While set, discoveries wait, so a test can look at the monitor between a selection and its
    // result.
    bool hold = false;

    TaskDiscoveryMonitor::DiscoverOperation operation()
    {
        return [this](const Repository&, const std::string& path, std::stop_token stop)
                   -> std::optional<TaskDiscoveryService::Discovery> {
            // Polls instead of blocking, and sleeps outside the lock; otherwise setHold() could
            // not get in to release the call.
            while (true) {
                {
                    std::lock_guard lock(mutex);
                    // A stop request ends the wait but still returns an answer from the table, so
                    // an abandoned discovery can produce a late result that the monitor has to
                    // ignore. The call is recorded here, when it is answered, not when it starts.
                    if (!hold || stop.stop_requested()) {
                        calls.push_back(path);
                        auto found = byPath.find(path);
                        // A path missing from the table has no tasks and the default file names,
                        // so it is a valid result and not a failure.
                        if (found == byPath.end()) return TaskDiscoveryService::Discovery{{}, TaskDiscoveryService::defaultFileNames()};
                        return found->second;
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        };
    }
    void set(const std::string& path, std::vector<std::string> names, std::vector<std::string> fileNames = {})
    {
        std::lock_guard lock(mutex);
        TaskDiscoveryService::Discovery discovery;
        for (auto& name : names) discovery.tasks.push_back({name, TaskRunner::make, "make " + name, std::nullopt, std::nullopt});
        // Leaving out the file names gives the defaults, which keeps the monitor from starting the
        // second discovery that new names cause.
        discovery.fileNames = fileNames.empty() ? TaskDiscoveryService::defaultFileNames() : fileNames;
        byPath[path] = discovery;
    }
    std::size_t callCount()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    void setHold(bool on)
    {
        std::lock_guard lock(mutex);
        hold = on;
    }
};

// Watches nothing: a test plays a file event by calling onChange, and reads from names what the
// monitor asked to have watched.
struct FakeWatcher final : TaskDefinitionFileWatcher {
    FakeWatcher(std::string path, std::vector<std::string> names, ChangeHandler onChange)
        : TaskDefinitionFileWatcher(std::move(path)), names(std::move(names)), onChange(std::move(onChange))
    {
    }
    std::vector<std::string> names;
    ChangeHandler onChange;
};

struct TaskDiscoveryMonitorTest : ::testing::Test {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeDiscoveries discoveries;
    // The latest watcher handed to the monitor, which owns it. The pointer is good only as long as
    // the monitor keeps that watcher.
    FakeWatcher* watcher = nullptr;
    int watchersMade = 0;
    // Declared after the scheduler, the discoveries and the watcher pointer, because its arguments
    // use them; being destroyed first, it also never outlives what its callbacks refer to.
    TaskDiscoveryMonitor monitor{discoveries.operation(),
                                 [this](const std::string& path, const std::vector<std::string>& names,
                                        const Repository&, TaskDefinitionFileWatcher::ChangeHandler onChange)
                                     -> std::unique_ptr<TaskDefinitionFileWatcher> {
                                     ++watchersMade;
                                     auto made = std::make_unique<FakeWatcher>(path, names, std::move(onChange));
                                     watcher = made.get();
                                     return made;
                                 },
                                 scheduler};
    Repository repository = makeRepository();
    WorktreeSnapshot first{"/w/first", "first", std::nullopt, {}, true};
    WorktreeSnapshot second{"/w/second", "second", std::nullopt, {}, false};

    // Each call makes a new identifier, so a second repository from here counts as a different one
    // for the monitor.
    static Repository makeRepository()
    {
        Repository r;
        r.id = Uuid::random();
        return r;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& task : monitor.tasks()) result.push_back(task.name);
        return result;
    }
    // Waits for the result of the selection to be published. The worktree's identifier is its
    // path.
    bool resolvedTo(const std::string& path)
    {
        return pumpUntil([&] { return monitor.resolvedWorktreeID() == path; });
    }
};

TEST_F(TaskDiscoveryMonitorTest, PublishesTheSelectedWorktreesTasks)
{
    discoveries.set(first.path, {"build"});
    discoveries.set(second.path, {"test"});
    monitor.update(repository, first);
    ASSERT_TRUE(resolvedTo(first.path));
    EXPECT_EQ(names(), std::vector<std::string>{"build"});
    EXPECT_EQ(watcher->directoryPath(), first.path);

    // Another worktree of the same repository: the old tasks stay, marked as not resolved.
    discoveries.setHold(true);
    // With the discovery held, the time before the result can be examined: resolvedWorktreeID() is
    // what tells the old tasks from current ones.
    monitor.update(repository, second);
    EXPECT_EQ(monitor.resolvedWorktreeID(), std::nullopt);
    EXPECT_EQ(names(), std::vector<std::string>{"build"});
    discoveries.setHold(false);
    ASSERT_TRUE(resolvedTo(second.path));
    EXPECT_EQ(names(), std::vector<std::string>{"test"});

    // Another repository: emptied at once.
    discoveries.setHold(true);
    monitor.update(makeRepository(), first);
    // Checked while the discovery is still held, so the tasks must have been cleared by update()
    // itself and not by a new result.
    EXPECT_TRUE(monitor.tasks().empty());
    discoveries.setHold(false);
    ASSERT_TRUE(resolvedTo(first.path));
}

TEST_F(TaskDiscoveryMonitorTest, TheSameSelectionOnlyRefreshes)
{
    discoveries.set(first.path, {"build"});
    monitor.update(repository, first);
    ASSERT_TRUE(resolvedTo(first.path));
    const auto calls = discoveries.callCount();
    monitor.update(repository, first);
    // Selecting the same worktree again must not pass through an unresolved state, so this is
    // checked right after the call, before the new discovery is waited for.
    EXPECT_EQ(monitor.resolvedWorktreeID(), first.path);
    EXPECT_EQ(names(), std::vector<std::string>{"build"});
    ASSERT_TRUE(pumpUntil([&] { return discoveries.callCount() == calls + 1 && !monitor.isDiscovering(); }));
}

TEST_F(TaskDiscoveryMonitorTest, ALateResultOfAnEarlierSelectionChangesNothing)
{
    discoveries.set(first.path, {"build"});
    discoveries.setHold(true);
    monitor.update(repository, first);
    // Both discoveries are under way or waiting when the hold ends, so the first one's answer can
    // come after the selection has moved on.
    monitor.update(repository, second);
    discoveries.set(second.path, {"test"});
    discoveries.setHold(false);
    ASSERT_TRUE(resolvedTo(second.path));
    // Gives a late answer for the first worktree time to arrive; without the pause the checks
    // below could pass before it did.
    testing::pumpFor(30ms);
    EXPECT_EQ(names(), std::vector<std::string>{"test"});
    EXPECT_EQ(monitor.resolvedWorktreeID(), second.path);
}

TEST_F(TaskDiscoveryMonitorTest, FileEventsAreDebouncedToOneRefresh)
{
    discoveries.set(first.path, {"build"});
    monitor.update(repository, first);
    ASSERT_TRUE(resolvedTo(first.path));
    const auto calls = discoveries.callCount();
    for (int i = 0; i < 3; ++i) {
        watcher->onChange();
        // The event reaches the monitor through the event loop, so the refresh must be pending
        // before the clock moves, or the 40 ms would not count towards its delay.
        ASSERT_TRUE(pumpUntil([&] { return monitor.hasPendingRefresh(); }));
        testing::pumpFor(5ms);
        scheduler->advance(40ms);
    }
    EXPECT_EQ(discoveries.callCount(), calls);
    // Each event restarts the delay. The last one is 40 ms old here, and this brings it to 1 ms
    // short of the delay; the first is 80 ms older and would have fired by now had its timer been
    // left running.
    scheduler->advance(TaskDiscoveryMonitor::refreshDelay - 41ms);
    EXPECT_EQ(discoveries.callCount(), calls);
    scheduler->advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return discoveries.callCount() == calls + 1; }));
    // Leaves time for a second refresh to show up, since three events must lead to one call.
    testing::pumpFor(20ms);
    EXPECT_EQ(discoveries.callCount(), calls + 1);
}

TEST_F(TaskDiscoveryMonitorTest, NewFileNamesAreWatchedBeforeTasksArePublished)
{
    auto names = TaskDiscoveryService::defaultFileNames();
    names.push_back("JUSTFILE");
    discoveries.set(first.path, {"recipe"}, names);
    monitor.update(repository, first);
    ASSERT_TRUE(resolvedTo(first.path));
    EXPECT_EQ(discoveries.callCount(), 2u); // the first result only brought the new names
    // The local variable hides the fixture's names() method, hence the explicit this-> below.
    EXPECT_EQ(watcher->names, names);
    EXPECT_EQ(this->names(), std::vector<std::string>{"recipe"});
}

TEST_F(TaskDiscoveryMonitorTest, StopForgetsTheSelection)
{
    discoveries.set(first.path, {"build"});
    monitor.update(repository, first);
    ASSERT_TRUE(resolvedTo(first.path));
    monitor.update(std::nullopt, std::nullopt);
    EXPECT_EQ(monitor.resolvedWorktreeID(), std::nullopt);
    EXPECT_FALSE(monitor.hasWatcher());
    EXPECT_FALSE(monitor.isDiscovering());
    // Stopping clears the selection and the watcher but leaves the last tasks in place; the
    // missing resolved worktree marks them as out of date.
    EXPECT_EQ(names(), std::vector<std::string>{"build"});
    EXPECT_EQ(monitor.fileNames(), TaskDiscoveryService::defaultFileNames());
}

TEST(TaskDefinitionFileWatcher, WatchesTheFolderAndExistingFiles)
{
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "Makefile", "all:\n\techo\n");
    // Atomic because the handler may be called from another thread than the one that reads the
    // count.
    std::atomic<int> events{0};
    Repository repository;
    auto watcher = TaskDefinitionFileWatcher::liveFactory()(folder.path(), TaskDiscoveryService::defaultFileNames(),
                                                           repository, [&] { ++events; });
    ASSERT_NE(watcher, nullptr);
    // One source for the folder and one for the Makefile. Default names without a file add none;
    // the folder's source is what notices the justfile created next.
    EXPECT_EQ(watcher->sourceCount(), 2u);
    testing::writeFile(folder / "justfile", "build:\n");
    ASSERT_TRUE(pumpUntil([&] { return events.load() > 0; }));
    watcher.reset();
    // A folder that does not exist gives no watcher at all, so callers have to expect null.
    EXPECT_EQ(TaskDefinitionFileWatcher::liveFactory()(folder / "missing", {}, repository, [] {}), nullptr);
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

// The live monitor over a real worktree folder: a new executable in an existing mise task
// folder, or in a folder below it, becomes a task without selecting the worktree again.
TEST(TaskDiscoveryMonitorLive, ANewFileInATaskFolderIsDiscovered)
{
    testing::TemporaryFolder worktree;
    testing::writeTaskFile(worktree.path(), "mise-tasks/build", "#!/bin/sh\n", true);
    // The subfolder exists before the monitor starts, so the later file in it tests the watching
    // of nested folders and not the discovery of a new one.
    std::filesystem::create_directories(worktree / "mise-tasks/db");
    Repository repository(Uuid::random(), "r", worktree.path());
    const auto client = WorkspaceDataClient::live(nullptr);
    TaskDiscoveryMonitor monitor(client.discoverTasks, TaskDefinitionFileWatcher::liveFactory(), Scheduler::live());
    auto names = [&monitor] {
        std::vector<std::string> result;
        for (const auto& task : monitor.tasks()) result.push_back(task.name);
        return result;
    };
    monitor.update(repository, WorktreeSnapshot{worktree.path(), "main", std::nullopt, {}, true});
    ASSERT_TRUE(pumpUntil([&] { return monitor.resolvedWorktreeID() == worktree.path(); }));
    EXPECT_EQ(names(), std::vector<std::string>{"build"});

    // The expected lists build up, as the files stay. A subfolder becomes a prefix, db/migrate
    // giving "db:migrate", and the names come in alphabetical order.
    for (const auto& [file, expected] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"mise-tasks/deploy", {"build", "deploy"}},
                                                                       {"mise-tasks/db/migrate", {"build", "db:migrate", "deploy"}}}) {
        testing::writeTaskFile(worktree.path(), file, "#!/bin/sh\n", true);
        ASSERT_TRUE(pumpUntil([&] { return names() == expected; })) << file;
    }
}

TEST(WorkspaceDataClientDiscovery, TheLiveOperationDiscoversTheWorktreesTasks)
{
    testing::TemporaryFolder worktree;
    testing::writeFile(worktree / "justfile", "# Build it\nbuild:\n    echo\n");
    testing::writeFile(worktree / "package.json", R"({"scripts": {"test": "jest"}})");
    Repository repository(Uuid::random(), "r", worktree.path());
    // Discovery needs no git service.
    const auto client = WorkspaceDataClient::live(nullptr);
    // An empty stop token can never be stopped, so this call runs to its end.
    const auto discovery = client.discoverTasks(repository, worktree.path(), {});
    ASSERT_TRUE(discovery);
    ASSERT_EQ(discovery->tasks.size(), 2u);
    EXPECT_EQ(discovery->tasks[0].command, "just build");
    EXPECT_EQ(discovery->tasks[0].description, "Build it");
    EXPECT_EQ(discovery->tasks[1].command, "npm run test");
    std::stop_source stopped;
    stopped.request_stop();
    // A stopped discovery returns nothing, which differs from a result with an empty task list.
    EXPECT_FALSE(client.discoverTasks(repository, worktree.path(), stopped.get_token()));
}

} // namespace
} // namespace tandril
