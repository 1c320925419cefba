/*
 * Drives a ChatLiveUpdateMonitor with a fake clock, hand-fired watchers and a loader that records
 * its arguments, and checks when it loads, for which paths, and whether it reconciles. A test
 * calls update or reloadNow, pumps the event loop until the monitor is idle, then reads the
 * recorded loads and the tables given to the handler. A fired change loads only once the test has
 * moved the clock 500 ms, whereas becoming visible and reloadNow load without any clock movement.
 * The loader can block on a condition variable while the test goes on, so the state they share is
 * guarded by one mutex.
 */
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/liveupdates/ChatLiveUpdateMonitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

struct Load {
    std::set<std::string> worktreePaths;
    std::set<std::string> changedPaths;
    // When too many paths change, this is true and changedPaths is empty, so the two are read
    // together.
    bool reconcile = false;
};

class ChatLiveUpdateMonitorTest : public ::testing::Test {
protected:
    ChatLiveUpdateMonitorTest()
        : scheduler(std::make_shared<FakeScheduler>()),
          monitor(
              [this](const std::set<std::string>& paths, const std::set<std::string>& changed, bool reconcile,
                     std::stop_token) {
                  // The load is recorded before it may block, so loadCount() already counts a load
                  // that is held. Waiting gives the mutex up, which lets the test read the records
                  // meanwhile.
                  std::unique_lock lock(mutex);
                  loads.push_back({paths, changed, reconcile});
                  released.wait(lock, [&] { return !holdLoads; });
                  // Works for one load only: the flag is cleared first, so the following pass
                  // finds the scope unchanged and the monitor can come to rest.
                  if (growDuringLoad) {
                      growDuringLoad = false;
                      scope.roots.insert("/home/u/.codex/sessions");
                  }
                  ChatLiveUpdateMonitor::ChatTable table;
                  for (const auto& path : paths) {
                      table[path] = {};
                  }
                  return table;
              },
              [this] {
                  // Returns a copy made under the lock, since a load may be inserting a root at
                  // the same time.
                  std::lock_guard lock(mutex);
                  return scope;
              },
              scheduler, watchers.factory())
    {
    }

    // A test that stops at a failed assertion may leave a load blocked. It has to be let go before
    // the members it waits on are destroyed.
    ~ChatLiveUpdateMonitorTest() override { holdLoading(false); }

    std::size_t loadCount()
    {
        std::lock_guard lock(mutex);
        return loads.size();
    }
    // Gives a copy, so the test can inspect it after the lock is gone. An index that has not been
    // loaded yet throws.
    Load load(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return loads.at(index);
    }
    ChatLiveUpdateMonitor::Handler handler()
    {
        // Nothing locks results, so the handler has to run on the test's thread, inside update or
        // while the loop is pumped.
        return [this](const ChatLiveUpdateMonitor::ChatTable& table) { results.push_back(table); };
    }
    // Waits until the reload task sleeps before its next pass.
    void settle() { ASSERT_TRUE(pumpUntil([&] { return scheduler->pendingCount() > 0; })); }

    // Holds every load until released, to catch the monitor with a pass in flight.
    void holdLoading(bool hold)
    {
        {
            std::lock_guard lock(mutex);
            holdLoads = hold;
        }
        // Notified after the lock is released, so a woken load can take the mutex at once. When
        // hold is true the predicate simply sends it back to waiting.
        released.notify_all();
    }

    std::mutex mutex;
    std::condition_variable released;
    bool holdLoads = false;
    std::vector<Load> loads;
    bool growDuringLoad = false;
    FileWatchScope scope{{"/home/u/.claude/projects"}, {}};
    testing::FakeWatchers watchers;
    std::shared_ptr<FakeScheduler> scheduler;
    std::vector<ChatLiveUpdateMonitor::ChatTable> results;
    // Declared last because its callbacks use the members above: they exist before it is built and
    // are still there while it is destroyed.
    ChatLiveUpdateMonitor monitor;
};

TEST_F(ChatLiveUpdateMonitorTest, BecomingVisibleReconcilesAtOnceAndChangesWaitHalfASecond)
{
    monitor.update({"/w/a"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    ASSERT_EQ(loadCount(), 1u);
    EXPECT_TRUE(load(0).reconcile);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_NE(watchers.current(), nullptr);
    EXPECT_EQ(watchers.current()->scope, scope);

    watchers.fire({{"/home/u/.claude/projects/x/1.jsonl", false}});
    // The delay must be pending before the clock moves, so that 499 ms leaves it exactly 1 ms
    // short.
    settle();
    EXPECT_EQ(loadCount(), 1u);
    scheduler->advance(499ms);
    pumpFor(10ms);
    EXPECT_EQ(loadCount(), 1u) << "not before half a second";
    scheduler->advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    ASSERT_EQ(loadCount(), 2u);
    EXPECT_FALSE(load(1).reconcile);
    EXPECT_EQ(load(1).changedPaths, (std::set<std::string>{"/home/u/.claude/projects/x/1.jsonl"}));
}

TEST_F(ChatLiveUpdateMonitorTest, MoreThan512ChangedPathsMakeAReconciliation)
{
    monitor.update({"/w/a"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    // 512 paths are still passed on one by one; with 513 the list is dropped and the load
    // reconciles instead.
    for (std::size_t count : {512u, 513u}) {
        SCOPED_TRACE(count);
        std::vector<FileSystemChange> changes;
        for (std::size_t index = 0; index < count; ++index) {
            changes.push_back({"/home/u/.claude/projects/f" + std::to_string(index), false});
        }
        // Loads accumulate over both rounds, so the count before firing is also the index of the
        // load that the changes cause: 1, then 2.
        const auto before = loadCount();
        watchers.fire(changes);
        settle();
        scheduler->advance(500ms);
        ASSERT_TRUE(pumpUntil([&] { return loadCount() == before + 1 && !monitor.isReloading(); }));
        const auto loaded = load(before);
        EXPECT_EQ(loaded.reconcile, count > 512);
        EXPECT_EQ(loaded.changedPaths.size(), count > 512 ? 0u : count);
    }
}

TEST_F(ChatLiveUpdateMonitorTest, HiddenStopsWatchingAndVisibleAgainReconciles)
{
    monitor.update({"/w/a"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    // Kept here because current() returns nullptr as soon as the watcher is cancelled.
    auto watcher = watchers.current();
    monitor.update({"/w/a"}, false, handler());
    EXPECT_TRUE(watcher->cancelled);
    EXPECT_FALSE(monitor.hasWatcher());
    monitor.update({"/w/a", "/w/b"}, false, handler());
    pumpFor(10ms);
    EXPECT_EQ(loadCount(), 1u) << "nothing loads while hidden";

    monitor.update({"/w/a", "/w/b"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return loadCount() == 2u && !monitor.isReloading(); }));
    // Changes made while hidden went unseen, so a list of changed paths could not be complete.
    EXPECT_TRUE(load(1).reconcile);
    EXPECT_EQ(load(1).worktreePaths, (std::set<std::string>{"/w/a", "/w/b"}));
    EXPECT_NE(watchers.current(), nullptr);
}

TEST_F(ChatLiveUpdateMonitorTest, EmptyPathsReportAnEmptyTableAtOnceEvenWhenHidden)
{
    monitor.update({}, false, handler());
    // Nothing is pumped before this check: the empty table arrives inside update itself.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].empty());
    EXPECT_FALSE(monitor.hasWatcher());
}

TEST_F(ChatLiveUpdateMonitorTest, AGrowingScopeRebuildsTheWatcherAndReconciles)
{
    monitor.update({"/w/a"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    {
        std::lock_guard lock(mutex);
        growDuringLoad = true; // a new agent folder appears while the chats load
    }
    auto reload = monitor.reloadNow();
    settle();
    // The pass saw the new scope after loading: it rewatched and waits to reconcile.
    {
        std::lock_guard lock(mutex);
        ASSERT_NE(watchers.current(), nullptr);
        EXPECT_EQ(watchers.current()->scope, scope);
    }
    // The first start and the load that grew the scope make 2, so the reconciliation is the third
    // load.
    const auto before = loadCount();
    scheduler->advance(500ms);
    ASSERT_TRUE(pumpUntil([&] { return reload.isFinished(); }));
    EXPECT_EQ(loadCount(), before + 1);
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    EXPECT_TRUE(load(loadCount() - 1).reconcile);
}

TEST_F(ChatLiveUpdateMonitorTest, AReloadAskedForDuringAPassReadsAgainAtOnceAndEnds)
{
    holdLoading(true);
    monitor.update({"/w/a"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return loadCount() == 1; }));
    // The load in flight began before this request and may have missed what prompted it, so it
    // does not count as the answer.
    auto reload = monitor.reloadNow();
    holdLoading(false);
    // No quiet period: the clock never moves, and the reload still ends after a load of its own.
    ASSERT_TRUE(pumpUntil([&] { return reload.isFinished(); }));
    EXPECT_EQ(loadCount(), 2u);
    EXPECT_TRUE(load(1).reconcile);
    EXPECT_FALSE(results.empty());
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
}

TEST_F(ChatLiveUpdateMonitorTest, AReloadEndsWhileChatFilesKeepChanging)
{
    monitor.update({"/w/a"}, true, handler());
    ASSERT_TRUE(pumpUntil([&] { return !monitor.isReloading(); }));
    holdLoading(true);
    auto reload = monitor.reloadNow();
    ASSERT_TRUE(pumpUntil([&] { return loadCount() == 2; }));
    // An agent keeps writing: the monitor reads again later, but the reload asked for is done.
    watchers.fire({{"/home/u/.claude/projects/x/1.jsonl", false}});
    // Lets the change reach the monitor while the load is still held; otherwise it could arrive
    // after the pass had ended.
    pumpFor(20ms);
    holdLoading(false);
    ASSERT_TRUE(pumpUntil([&] { return reload.isFinished(); }));
    // One table from the first start and one from the reload; the load for the late change has not
    // run yet.
    EXPECT_EQ(results.size(), 2u);
    EXPECT_TRUE(monitor.isReloading()) << "the change still waits for its quiet period";
    scheduler->advance(500ms);
    ASSERT_TRUE(pumpUntil([&] { return loadCount() == 3 && !monitor.isReloading(); }));
}

} // namespace
} // namespace tandril
