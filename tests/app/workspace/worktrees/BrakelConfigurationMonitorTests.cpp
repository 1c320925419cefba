/*
 * Drives the monitor with hand-fired watchers, a scheduler whose clock moves only when told to,
 * and a loader that counts its reads per project root. A test calls sync or reload, lets the reads
 * come back through the event loop, then looks at the stored loads, the watcher records and the
 * counts. Because reads run on other threads, the fixture's helpers wait for them to finish before
 * counting. The last test uses the live watcher on a real temporary folder instead.
 */
#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"

#include "../AppTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <set>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

// Watchers the test fires by hand; their records outlive them.
struct FakeDirectoryWatchers {
    struct Record {
        std::string path;
        std::function<void()> handler;
        // Set by cancel() and never reset, so a replaced watcher stays visible as a cancelled
        // record next to its successor.
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Record>> created;
    // Paths for which the factory returns null. Such an attempt leaves no record in `created`.
    std::set<std::string> unopenable;

    class Watcher final : public DirectoryContentsWatcher {
    public:
        explicit Watcher(std::shared_ptr<Record> record) : record_(std::move(record)) {}
        ~Watcher() override { cancel(); }
        const std::string& directoryPath() const override { return record_->path; }
        // Only marks the record; the handler stays in place. Calling it again, as the destructor
        // does after an explicit cancel, changes nothing.
        void cancel() override { record_->cancelled = true; }

    private:
        std::shared_ptr<Record> record_;
    };

    DirectoryContentsWatcherFactory factory()
    {
        // The function captures this object's address, so the fake must outlive every monitor that
        // may still ask for a watcher.
        return [this](const std::string& path, const Repository&,
                      std::function<void()> handler) -> std::unique_ptr<DirectoryContentsWatcher> {
            if (unopenable.contains(path)) return nullptr;
            auto record = std::make_shared<Record>(Record{path, std::move(handler)});
            // The record is shared between this list and the watcher, so the test can read it
            // after the monitor has destroyed the watcher.
            created.push_back(record);
            return std::make_unique<Watcher>(record);
        };
    }

    std::size_t live() const
    {
        return std::count_if(created.begin(), created.end(), [](const auto& record) { return !record->cancelled; });
    }
};

Repository brakelRepository(const std::string& root)
{
    Repository repository(Uuid::random(), "project", root);
    repository.location.brakel = BrakelMetadata{};
    return repository;
}

// Member order matters: the monitor's initialiser uses the shared reads, the watchers and the
// scheduler, so it is declared after them and destroyed before them.
struct BrakelConfigurationMonitorTest : ::testing::Test {
    FakeDirectoryWatchers watchers;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Shared with the loader, which runs on the worker pool and may outlive the test.
    struct Reads {
        std::mutex mutex;
        std::map<std::string, int> counts; // by project root
        std::map<std::string, BrakelConfigurationLoad> answers;
    };
    std::shared_ptr<Reads> shared = std::make_shared<Reads>();
    std::mutex& mutex = shared->mutex;
    std::map<std::string, int>& readCounts = shared->counts;
    BrakelConfigurationMonitor monitor{[shared = shared](const Repository& repository) {
                                           std::lock_guard lock(shared->mutex);
                                           ++shared->counts[repository.path()];
                                           // A path without a prepared answer gets a default load.
                                           // The lookup inserts that entry, so it changes the map
                                           // and needs the lock as much as the counter does.
                                           return shared->answers[repository.path()];
                                       },
                                       watchers.factory(), scheduler};

    void answer(const std::string& path, BrakelConfigurationLoad load)
    {
        std::lock_guard lock(mutex);
        shared->answers[path] = std::move(load);
    }
    BrakelConfigurationLoad answerOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return shared->answers[path];
    }

    // The reads of a path so far, once every read asked for has come back.
    int reads(const std::string& path)
    {
        // Waits before taking the lock: the loader needs the same mutex, and a read blocked on it
        // could never come back while this thread waits.
        settle();
        std::lock_guard lock(mutex);
        return readCounts[path];
    }
    bool noReads()
    {
        settle();
        std::lock_guard lock(mutex);
        // Looks at the values instead of asking whether the map is empty, because reads() inserts
        // a zero for a path that was never read.
        return std::all_of(readCounts.begin(), readCounts.end(), [](const auto& entry) { return entry.second == 0; });
    }
    void clearReads()
    {
        // A read still under way would otherwise be counted after the clearing and show up in the
        // next check.
        settle();
        std::lock_guard lock(mutex);
        readCounts.clear();
    }
    void settle() { EXPECT_TRUE(pumpUntil([&] { return !monitor.isReading(); })); }
    // Turns the callback into a return value. It works both when the monitor answers at once and
    // when the answer comes later through the event loop.
    BrakelConfigurationLoad configuration(const Repository& repository)
    {
        BrakelConfigurationLoad answer;
        bool answered = false;
        monitor.configuration(repository, [&](const BrakelConfigurationLoad& load) {
            answer = load;
            answered = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return answered; }));
        return answer;
    }

    // Lets the queued event deliveries reach the monitor.
    static void deliver() { tandril::testing::pumpFor(20ms); }
};

} // namespace

TEST_F(BrakelConfigurationMonitorTest, SyncTracksOnlyBrakelRepositoriesAndRereadsEveryTime)
{
    const Repository brakel = brakelRepository("/p/brakel");
    const Repository plain(Uuid::random(), "plain", "/p/plain");
    QSignalSpy spy(&monitor, &BrakelConfigurationMonitor::loadsChanged);
    monitor.sync({brakel, plain});
    // Checked before any waiting: sync creates the watcher itself, while the load arrives only
    // after settle().
    EXPECT_EQ(watchers.created.size(), 1u);
    settle();
    EXPECT_TRUE(monitor.loadsByRepositoryID().contains(brakel.id));
    EXPECT_FALSE(monitor.loadsByRepositoryID().contains(plain.id));
    EXPECT_EQ(spy.count(), 1);

    monitor.sync({brakel, plain});
    EXPECT_EQ(watchers.created.size(), 1u); // the watcher stays
    // One read for each of the two syncs, though the watcher and the repository stayed the same.
    EXPECT_EQ(reads("/p/brakel"), 2);
    EXPECT_EQ(spy.count(), 2); // an equal load is announced too

    // Untracked repositories are read afresh on every lookup and never stored.
    configuration(plain);
    configuration(plain);
    EXPECT_EQ(reads("/p/plain"), 2);
    EXPECT_FALSE(monitor.loadsByRepositoryID().contains(plain.id));

    // A moved project root gets a new watcher on the new path.
    Repository moved = brakel;
    // The copy keeps its identifier, so the monitor sees the same repository with another path,
    // not a new one.
    moved.location.projectRootPath = "/p/moved";
    monitor.sync({moved});
    ASSERT_EQ(watchers.created.size(), 2u);
    EXPECT_TRUE(watchers.created[0]->cancelled);
    EXPECT_EQ(watchers.created[1]->path, "/p/moved");
}

TEST_F(BrakelConfigurationMonitorTest, ABurstOfChangesGivesOneReloadAfterTheLastOne)
{
    const Repository repository = brakelRepository("/p/brakel");
    monitor.sync({repository});
    // Drops the read that sync started, so the counts below belong to the watcher's events alone.
    clearReads();
    auto& fire = watchers.created[0]->handler;
    for (int i = 0; i < 5; ++i) {
        fire();
        // The event reaches the monitor through the event loop. It has to arrive before the clock
        // moves, or the wait would be measured from a later moment.
        deliver();
        scheduler->advance(20ms);
    }
    EXPECT_EQ(reads("/p/brakel"), 0);
    // The loop already moved the clock 20 ms past the last event, so this makes 249 ms, and the
    // single millisecond after it completes the 250 ms wait.
    scheduler->advance(229ms);
    EXPECT_EQ(reads("/p/brakel"), 0);
    scheduler->advance(1ms);
    EXPECT_EQ(reads("/p/brakel"), 1);
    EXPECT_FALSE(monitor.hasPendingReload(repository.id));

    // A change 200 ms after another restarts the wait.
    fire();
    deliver();
    scheduler->advance(200ms);
    fire();
    deliver();
    scheduler->advance(200ms);
    // 400 ms have passed since the first event but only 200 since the second. A wait that did not
    // restart would have ended at 250 ms and read already.
    EXPECT_EQ(reads("/p/brakel"), 1);
    scheduler->advance(50ms);
    EXPECT_EQ(reads("/p/brakel"), 2);
}

TEST_F(BrakelConfigurationMonitorTest, RemovalForgetsEverythingHeldEvenWithoutAWatcher)
{
    const Repository watched = brakelRepository("/p/watched");
    const Repository unwatchable = brakelRepository("/p/missing");
    watchers.unopenable.insert("/p/missing");
    monitor.sync({watched, unwatchable});
    EXPECT_FALSE(monitor.hasWatcher(unwatchable.id));
    settle();
    EXPECT_TRUE(monitor.loadsByRepositoryID().contains(unwatchable.id)); // still read and stored

    // A pending reload for each, then both leave the workspace (one by losing its metadata).
    monitor.scheduleReload(watched.id);
    monitor.scheduleReload(unwatchable.id);
    Repository demoted = watched;
    // Losing the metadata has to count as leaving, although the repository itself is still passed
    // to sync.
    demoted.location.brakel.reset();
    monitor.sync({demoted});
    for (const auto& id : {watched.id, unwatchable.id}) {
        EXPECT_FALSE(monitor.hasWatcher(id));
        EXPECT_FALSE(monitor.hasPendingReload(id));
        EXPECT_FALSE(monitor.loadsByRepositoryID().contains(id));
        EXPECT_FALSE(monitor.isTracked(id));
    }
    EXPECT_EQ(watchers.live(), 0u);
    clearReads();
    // Well beyond the 250 ms wait, so a reload that had survived the removal would run here.
    scheduler->advance(1s);
    EXPECT_TRUE(noReads());

    // Every later sync tries the unopenable folder again.
    watchers.unopenable.clear();
    monitor.sync({unwatchable});
    EXPECT_TRUE(monitor.hasWatcher(unwatchable.id));
}

TEST_F(BrakelConfigurationMonitorTest, StopKeepsLoadsAndTheNextSyncWatchesAgain)
{
    const Repository repository = brakelRepository("/p/brakel");
    answer("/p/brakel", BrakelConfigurationLoad::Invalid{"/p/brakel/.brakelrc", "bad"});
    monitor.sync({repository});
    monitor.scheduleReload(repository.id);
    monitor.stop();
    EXPECT_EQ(watchers.live(), 0u);
    EXPECT_FALSE(monitor.hasPendingReload(repository.id));
    settle();
    EXPECT_EQ(configuration(repository), answerOf("/p/brakel"));

    clearReads();
    monitor.reloadAll();
    // Stopping ends the watching, not the tracking: reloadAll still reads the repository once.
    EXPECT_EQ(reads("/p/brakel"), 1);
    monitor.sync({repository});
    // Counts live watchers, since the record of the stopped one remains in the list.
    EXPECT_EQ(watchers.live(), 1u);

    // A reload of an untracked repository is stored and served until replaced.
    const Repository other(Uuid::random(), "other", "/p/other");
    answer("/p/other", BrakelConfigurationLoad::Loaded{});
    // Starts out different from the prepared answer, so the comparison below can hold only if the
    // callback ran.
    BrakelConfigurationLoad reloaded = BrakelConfigurationLoad::Invalid{"", "not yet"};
    monitor.reload(other, [&reloaded](const BrakelConfigurationLoad& load) { reloaded = load; });
    // Does two jobs: it waits for the reload to come back and forgets its count, so the lookup
    // after it must be served without a read.
    clearReads();
    EXPECT_EQ(reloaded, answerOf("/p/other"));
    EXPECT_EQ(configuration(other), answerOf("/p/other"));
    EXPECT_TRUE(noReads());
}

TEST_F(BrakelConfigurationMonitorTest, AnOlderReadNeverReplacesANewerOneNorBringsBackARemovedRepository)
{
    // The first read of each pair waits until released; the reads run on the worker pool.
    std::atomic<int> calls{0};
    std::atomic<bool> released{false};
    const BrakelConfigurationLoad older = BrakelConfigurationLoad::Invalid{"/p/x/.brakelrc", "older"};
    const BrakelConfigurationLoad newer = BrakelConfigurationLoad::Loaded{};
    BrakelConfigurationMonitor slow{[&](const Repository&) {
                                        // Calls are numbered from 0: numbers 0 and 2 wait for the
                                        // release, number 1 returns at once. The number is taken
                                        // before the waiting starts.
                                        if (calls++ % 2 == 0) {
                                            while (!released) std::this_thread::sleep_for(1ms);
                                            return older;
                                        }
                                        return newer;
                                    },
                                    watchers.factory(), scheduler};
    const Repository repository = brakelRepository("/p/x");
    bool olderArrived = false;
    slow.reload(repository, [&](const BrakelConfigurationLoad&) { olderArrived = true; });
    // The first read must have taken its number before the second is asked for; otherwise the
    // second could become the one that waits.
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    slow.reload(repository);
    ASSERT_TRUE(pumpUntil([&] { return slow.loadsByRepositoryID().contains(repository.id); }));
    EXPECT_EQ(slow.loadsByRepositoryID().at(repository.id), newer);
    released = true;
    // The callback still runs for a read that has been overtaken, which makes it a usable sign
    // that the older result has come back.
    ASSERT_TRUE(pumpUntil([&] { return olderArrived; }));
    EXPECT_EQ(slow.loadsByRepositoryID().at(repository.id), newer);

    // A read on its way when the repository leaves stores nothing when it comes back.
    released = false;
    olderArrived = false;
    slow.reload(repository, [&](const BrakelConfigurationLoad&) { olderArrived = true; });
    // The third read is now held inside the loader, so the removal below happens while it is on
    // its way.
    ASSERT_TRUE(pumpUntil([&] { return calls == 3; }));
    slow.sync({});
    EXPECT_FALSE(slow.loadsByRepositoryID().contains(repository.id));
    released = true;
    ASSERT_TRUE(pumpUntil([&] { return olderArrived; }));
    EXPECT_FALSE(slow.loadsByRepositoryID().contains(repository.id));
    // A read whose result is discarded must still be counted as finished.
    EXPECT_FALSE(slow.isReading());
}

TEST(DirectoryContentsWatcher, ReportsEntriesOfTheFolderAndNothingAfterCancel)
{
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    std::atomic<int> events{0};
    auto factory = liveDirectoryContentsWatcherFactory();
    // A folder that cannot be opened gives null, the same answer the fake factory gives for its
    // unopenable paths.
    EXPECT_EQ(factory(path + "/missing", Repository(Uuid::random(), "x", path), [] {}), nullptr);

    auto watcher = factory(path, Repository(Uuid::random(), "x", path), [&events] { ++events; });
    ASSERT_NE(watcher, nullptr);
    std::ofstream(path + "/.brakelrc") << "{}";
    ASSERT_TRUE(pumpUntil([&] { return events.load() > 0; }));
    watcher->cancel();
    // Cancelling twice has to be harmless, because owners may cancel and then destroy the watcher.
    watcher->cancel();
    const int seen = events.load();
    // Removing the entry changes the folder again, and the pumping after it gives a late report
    // time to arrive.
    std::filesystem::remove(path + "/.brakelrc");
    tandril::testing::pumpFor(100ms);
    EXPECT_EQ(events.load(), seen);
}
