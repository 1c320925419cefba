/*
 * Drives a GitLiveUpdateMonitor with a fake clock, hand-fired watchers and a resolver that returns
 * made-up layouts, and checks which repositories it reports, with which paths and when. Starting
 * has two stages: a provisional watcher covers the common directories until the layouts are
 * resolved, then a precise one takes over and the monitor is ready. Changes are gathered for 350
 * ms of fake time and then reported per repository. The start itself causes a report for each
 * repository, so tests about later changes flush those two first and clear them.
 */
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"

#include "support/FakeSecurityScopedResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

struct Report {
    Uuid repositoryID;
    GitLiveUpdateMonitor::ChangedPaths paths;
};

// The paths are plain strings, with nothing on disk behind them. For "/one", HEAD and index belong
// to the worktree "/one", while config, refs and packed-refs are shared. The tests depend on that
// split: a change to the index also reports "/one", a change below refs also reports "/one/.git".
GitObservationPaths layoutOf(const std::string& root)
{
    GitObservationPaths layout;
    layout.commonDirectory = root + "/.git";
    layout.sharedMetadata = {root + "/.git/config", root + "/.git/refs", root + "/.git/packed-refs"};
    layout.registrationsDirectory = root + "/.git/worktrees";
    layout.metadataByWorktree = {{root, {root + "/.git/HEAD", root + "/.git/index"}}};
    return layout;
}

Repository repositoryAt(const std::string& root)
{
    // The name is the root without its slash, "/one" giving "one". The id is new on each call, so
    // tests compare reports with the repositories member and do not build a second copy.
    Repository repository(Uuid::random(), root.substr(1), root);
    repository.location.gitCommonDirectoryPath = root + "/.git";
    repository.location.primaryWorktreePath = root;
    return repository;
}

class GitLiveUpdateMonitorTest : public ::testing::Test {
protected:
    GitLiveUpdateMonitorTest()
        : scheduler(std::make_shared<FakeScheduler>()),
          monitor(
              [this](const Repository& repository, std::stop_token) {
                  resolutions += 1;
                  return layoutOf(repository.path());
              },
              watchers.factory(), scheduler)
    {
        // Lets access to the folders start, so the tests can count one start and one stop per
        // repository.
        security->setStartAnswer(true);
    }

    GitLiveUpdateMonitor::Handler handler()
    {
        return [this](const Repository& repository, const GitLiveUpdateMonitor::ChangedPaths& paths) {
            reports.push_back({repository.id, paths});
            // The task is already finished, so no report keeps the monitor waiting for a refresh.
            return Task::finished();
        };
    }
    // Starts observation and lets setup finish; the start reports are then due in 350 ms.
    void startVisible()
    {
        monitor.update(repositories, true, handler());
        ASSERT_TRUE(pumpUntil([&] { return monitor.isReady(); }));
    }
    // Ends the collection window and waits for its reports.
    void flush(std::size_t expectedReports)
    {
        // The window's delay must be pending before the clock moves, or the 350 ms would pass
        // without ending it.
        ASSERT_TRUE(pumpUntil([&] { return scheduler->pendingCount() > 0; }));
        scheduler->advance(350ms);
        // Waits for at least this many reports; a test that needs an exact number checks it
        // afterwards.
        ASSERT_TRUE(pumpUntil([&] { return reports.size() >= expectedReports; }));
    }
    void fire(const std::vector<FileSystemChange>& changes)
    {
        watchers.fire(changes);
        // Gives the monitor a chance to take in the changes before the test moves the clock or
        // hides it.
        pumpFor(5ms);
    }

    ScopedFakeSecurityScopedResources security;
    std::vector<Repository> repositories{repositoryAt("/one"), repositoryAt("/two")};
    testing::FakeWatchers watchers;
    std::shared_ptr<FakeScheduler> scheduler;
    std::atomic<int> resolutions{0};
    std::vector<Report> reports;
    // Declared last, so the watchers, scheduler and records that it uses are built before it and
    // destroyed after it.
    GitLiveUpdateMonitor monitor;
};

TEST_F(GitLiveUpdateMonitorTest, TheFirstStartAnnouncesEveryRepositoryOnceAfterTheWindow)
{
    monitor.update(repositories, true, handler());
    // A primary worktree equal to nothing: watched through the common directories meanwhile.
    ASSERT_EQ(watchers.created.size(), 1u);
    EXPECT_EQ(watchers.created[0]->scope.roots, (std::set<std::string>{"/one/.git", "/two/.git"}));
    ASSERT_TRUE(pumpUntil([&] { return monitor.isReady(); }));
    // The index is named only in a resolved layout, so its presence shows that the precise watcher
    // has replaced the provisional one.
    EXPECT_EQ(watchers.current()->scope.roots.count("/one/.git/index"), 1u);
    EXPECT_EQ(security->startedPaths().size(), 2u);

    ASSERT_TRUE(pumpUntil([&] { return scheduler->pendingCount() > 0; }));
    scheduler->advance(349ms);
    pumpFor(5ms);
    EXPECT_TRUE(reports.empty());
    scheduler->advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports[0].repositoryID, repositories[0].id);
    // An empty set of paths is not the same as everything: a first start announces the repository
    // without asking for a full refresh.
    EXPECT_EQ(reports[0].paths, ChangedPaths(std::set<std::string>{}));
    EXPECT_EQ(reports[1].paths, ChangedPaths(std::set<std::string>{}));
}

TEST_F(GitLiveUpdateMonitorTest, ChangesJoinTheOpenWindowWhichLaterChangesDoNotRestart)
{
    startVisible();
    flush(2);
    reports.clear();
    fire({{"/one/.git/index", false}});
    ASSERT_TRUE(pumpUntil([&] { return scheduler->pendingCount() > 0; }));
    // The window opened with the index change, so 300 and 50 ms end it. Had the HEAD change
    // restarted it, the report would be due only at 650 ms.
    scheduler->advance(300ms);
    fire({{"/one/.git/HEAD", false}, {"/elsewhere/file", false}});
    scheduler->advance(50ms);
    ASSERT_TRUE(pumpUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports[0].repositoryID, repositories[0].id);
    ASSERT_FALSE(reports[0].paths.isEverything());
    EXPECT_TRUE(reports[0].paths.paths().contains("/one/.git/index"));
    EXPECT_TRUE(reports[0].paths.paths().contains("/one/.git/HEAD"));
    EXPECT_TRUE(reports[0].paths.paths().contains("/one")) << "the worktree whose metadata changed";
    pumpFor(10ms);
    EXPECT_EQ(reports.size(), 1u) << "an unrelated repository is not reported";
}

TEST_F(GitLiveUpdateMonitorTest, MoreThan512ChangedPathsBecomeAFullRefresh)
{
    startVisible();
    flush(2);
    // Each change lies in shared metadata, which adds the common directory once.
    for (std::size_t count : {511u, 512u}) {
        SCOPED_TRACE(count);
        reports.clear();
        std::vector<FileSystemChange> changes;
        for (std::size_t index = 0; index < count; ++index) {
            changes.push_back({"/one/.git/refs/heads/b" + std::to_string(index), false});
        }
        fire(changes);
        flush(1);
        ASSERT_EQ(reports.size(), 1u);
        // With 511 changes the common directory makes 512 paths, which are still listed. With 512
        // it makes 513, and the list gives way to a full refresh.
        if (count + 1 > 512) {
            EXPECT_TRUE(reports[0].paths.isEverything());
        } else {
            ASSERT_FALSE(reports[0].paths.isEverything());
            EXPECT_EQ(reports[0].paths.paths().size(), 512u);
        }
    }
}

TEST_F(GitLiveUpdateMonitorTest, RegistrationChangesAndRescansReloadTheLayoutAndRebuildTheWatcher)
{
    startVisible();
    flush(2);
    struct Case {
        const char* name;
        FileSystemChange change;
        bool full;
    };
    // A registration change says which path is affected, so the paths are kept. A rescan, marked
    // by the true in its change, does not say what changed below the folder, so everything is
    // refreshed.
    const Case cases[] = {
        {"new worktree registered", {"/one/.git/worktrees/feature/gitdir", false}, false},
        {"rescan", {"/one/.git", true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        const int resolvedBefore = resolutions;
        const auto watchersBefore = watchers.created.size();
        fire({c.change});
        flush(1);
        // Only the repository that the change belongs to is resolved again, not both.
        EXPECT_EQ(resolutions, resolvedBefore + 1);
        // One new watcher, not two: a rebuild goes straight to the precise scope without a
        // provisional stage.
        EXPECT_EQ(watchers.created.size(), watchersBefore + 1);
        EXPECT_EQ(reports[0].paths.isEverything(), c.full);
    }
}

TEST_F(GitLiveUpdateMonitorTest, HiddenStopsEverythingAndVisibleAgainRefreshesInFull)
{
    startVisible();
    flush(2);
    reports.clear();
    // Opens a window that is still pending when the monitor is hidden, so there is something to
    // drop.
    fire({{"/one/.git/index", false}});
    monitor.update(repositories, false, handler());
    EXPECT_FALSE(monitor.hasWatcher());
    EXPECT_TRUE(watchers.created.back()->cancelled);
    EXPECT_EQ(security->stoppedPaths().size(), 2u) << "access ends while hidden";
    // Well past the 350 ms at which the dropped change would have been reported.
    scheduler->advance(1s);
    pumpFor(10ms);
    EXPECT_TRUE(reports.empty()) << "pending changes are dropped";
    monitor.rebuildWatcherIfNeeded();
    EXPECT_FALSE(monitor.hasWatcher()) << "no rebuild while hidden";

    startVisible();
    flush(2);
    // Unlike the first start, which reports empty sets, this one follows a time in which changes
    // went unseen.
    EXPECT_TRUE(reports[0].paths.isEverything());
    EXPECT_TRUE(reports[1].paths.isEverything());
}

// A watcher walks its folders before it watches. Until the precise one watches, the watcher
// over the common directories keeps watching, and a precise one that cannot start leaves it in
// place, with the failure in the log; setup ends either way, and what it saw is reported.
TEST_F(GitLiveUpdateMonitorTest, ThePreviousWatcherWatchesUntilTheNextOneDoesOrFails)
{
    // Static because the sink captures nothing and could not reach a local otherwise. It outlives
    // the test, so it is cleared before use.
    static std::vector<std::string> logged;
    logged.clear();
    Logger::setSink([](const std::string& line) { logged.push_back(line); });
    // Set before update, which creates the first watcher at once.
    watchers.holdStarts = true;
    monitor.update(repositories, true, handler());
    ASSERT_EQ(watchers.created.size(), 1u);
    const auto provisional = watchers.created[0];
    EXPECT_FALSE(monitor.hasWatcher()) << "not watching before it says so";
    provisional->start();
    ASSERT_TRUE(pumpUntil([&] { return monitor.hasWatcher() && watchers.created.size() == 2; }));
    EXPECT_FALSE(provisional->cancelled);
    pumpFor(20ms);
    EXPECT_FALSE(monitor.isReady()) << "setup ends once the precise watcher watches or has failed";

    // Called on the record itself, since watchers.fire() would go to the newest watcher, the
    // precise one that has not started.
    provisional->callback({{"/one/.git/index", false}});
    pumpFor(5ms);
    watchers.created[1]->fail();
    ASSERT_TRUE(pumpUntil([&] { return monitor.isReady(); }));
    Logger::setSink(nullptr);
    EXPECT_FALSE(provisional->cancelled);
    EXPECT_TRUE(monitor.hasWatcher());
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& line) {
                                return line.find("[io.corvell.Tandril:GitLiveUpdates] error \"Cannot start Git "
                                                 "monitoring: cannot watch\"") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(logged);
    flush(2);
    // The change joins the report that the start owes "/one", so there are still two reports.
    // "/two" saw no change and gets its empty set.
    EXPECT_EQ(reports[0].repositoryID, repositories[0].id);
    ASSERT_FALSE(reports[0].paths.isEverything());
    EXPECT_TRUE(reports[0].paths.paths().contains("/one")) << "the change seen while the precise one started";
    EXPECT_EQ(reports[1].paths, ChangedPaths(std::set<std::string>{}));

    // It goes on reporting.
    reports.clear();
    // The provisional watcher is now the permanent one, so its changes must still be matched to
    // the right repository.
    provisional->callback({{"/two/.git/HEAD", false}});
    flush(1);
    EXPECT_EQ(reports[0].repositoryID, repositories[1].id);
}

TEST_F(GitLiveUpdateMonitorTest, TheSameRepositoriesInAnotherOrderOnlyReplaceTheOrder)
{
    startVisible();
    flush(2);
    const auto watchersBefore = watchers.created.size();
    monitor.update({repositories[1], repositories[0]}, true, handler());
    EXPECT_EQ(watchers.created.size(), watchersBefore);
    // Checked without pumping: readiness is never lost, so no setup ran again.
    EXPECT_TRUE(monitor.isReady());
    EXPECT_EQ(monitor.repositories().front().id, repositories[1].id);

    // A changed repository restarts observation.
    auto moved = repositories[0];
    // The id stays the same and only the location differs, which is enough to count as a changed
    // repository.
    moved.location.projectRootPath = "/moved";
    reports.clear();
    monitor.update({moved, repositories[1]}, true, handler());
    // Setup begins again within update, so the monitor is not ready until the loop has been
    // pumped.
    EXPECT_FALSE(monitor.isReady());
    ASSERT_TRUE(pumpUntil([&] { return monitor.isReady(); }));
    flush(2);
    // A restart asks for a full refresh, as the return from hidden does, where the very first
    // start would give an empty set.
    EXPECT_TRUE(reports[0].paths.isEverything());
}

} // namespace
} // namespace tandril
