#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"

#include "../AppTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Record>> created;
    std::set<std::string> unopenable;

    class Watcher final : public DirectoryContentsWatcher {
    public:
        explicit Watcher(std::shared_ptr<Record> record) : record_(std::move(record)) {}
        ~Watcher() override { cancel(); }
        const std::string& directoryPath() const override { return record_->path; }
        void cancel() override { record_->cancelled = true; }

    private:
        std::shared_ptr<Record> record_;
    };

    DirectoryContentsWatcherFactory factory()
    {
        return [this](const std::string& path, const Repository&,
                      std::function<void()> handler) -> std::unique_ptr<DirectoryContentsWatcher> {
            if (unopenable.contains(path)) return nullptr;
            auto record = std::make_shared<Record>(Record{path, std::move(handler)});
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

struct BrakelConfigurationMonitorTest : ::testing::Test {
    FakeDirectoryWatchers watchers;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::map<std::string, int> reads; // by project root
    std::map<std::string, BrakelConfigurationLoad> answers;
    BrakelConfigurationMonitor monitor{[this](const Repository& repository) {
                                           ++reads[repository.path()];
                                           return answers[repository.path()];
                                       },
                                       watchers.factory(), scheduler};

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
    EXPECT_EQ(watchers.created.size(), 1u);
    EXPECT_TRUE(monitor.loadsByRepositoryID().contains(brakel.id));
    EXPECT_FALSE(monitor.loadsByRepositoryID().contains(plain.id));
    EXPECT_EQ(spy.count(), 1);

    monitor.sync({brakel, plain});
    EXPECT_EQ(watchers.created.size(), 1u); // the watcher stays
    EXPECT_EQ(reads["/p/brakel"], 2);
    EXPECT_EQ(spy.count(), 2); // an equal load is announced too

    // Untracked repositories are read afresh on every lookup and never stored.
    monitor.configuration(plain);
    monitor.configuration(plain);
    EXPECT_EQ(reads["/p/plain"], 2);
    EXPECT_FALSE(monitor.loadsByRepositoryID().contains(plain.id));

    // A moved project root gets a new watcher on the new path.
    Repository moved = brakel;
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
    reads.clear();
    auto& fire = watchers.created[0]->handler;
    for (int i = 0; i < 5; ++i) {
        fire();
        deliver();
        scheduler->advance(20ms);
    }
    EXPECT_EQ(reads["/p/brakel"], 0);
    scheduler->advance(229ms);
    EXPECT_EQ(reads["/p/brakel"], 0);
    scheduler->advance(1ms);
    EXPECT_EQ(reads["/p/brakel"], 1);
    EXPECT_FALSE(monitor.hasPendingReload(repository.id));

    // A change 200 ms after another restarts the wait.
    fire();
    deliver();
    scheduler->advance(200ms);
    fire();
    deliver();
    scheduler->advance(200ms);
    EXPECT_EQ(reads["/p/brakel"], 1);
    scheduler->advance(50ms);
    EXPECT_EQ(reads["/p/brakel"], 2);
}

TEST_F(BrakelConfigurationMonitorTest, RemovalForgetsEverythingHeldEvenWithoutAWatcher)
{
    const Repository watched = brakelRepository("/p/watched");
    const Repository unwatchable = brakelRepository("/p/missing");
    watchers.unopenable.insert("/p/missing");
    monitor.sync({watched, unwatchable});
    EXPECT_FALSE(monitor.hasWatcher(unwatchable.id));
    EXPECT_TRUE(monitor.loadsByRepositoryID().contains(unwatchable.id)); // still read and stored

    // A pending reload for each, then both leave the workspace (one by losing its metadata).
    monitor.scheduleReload(watched.id);
    monitor.scheduleReload(unwatchable.id);
    Repository demoted = watched;
    demoted.location.brakel.reset();
    monitor.sync({demoted});
    for (const auto& id : {watched.id, unwatchable.id}) {
        EXPECT_FALSE(monitor.hasWatcher(id));
        EXPECT_FALSE(monitor.hasPendingReload(id));
        EXPECT_FALSE(monitor.loadsByRepositoryID().contains(id));
        EXPECT_FALSE(monitor.isTracked(id));
    }
    EXPECT_EQ(watchers.live(), 0u);
    reads.clear();
    scheduler->advance(1s);
    EXPECT_TRUE(reads.empty());

    // Every later sync tries the unopenable folder again.
    watchers.unopenable.clear();
    monitor.sync({unwatchable});
    EXPECT_TRUE(monitor.hasWatcher(unwatchable.id));
}

TEST_F(BrakelConfigurationMonitorTest, StopKeepsLoadsAndTheNextSyncWatchesAgain)
{
    const Repository repository = brakelRepository("/p/brakel");
    answers["/p/brakel"] = BrakelConfigurationLoad::Invalid{"/p/brakel/.brakelrc", "bad"};
    monitor.sync({repository});
    monitor.scheduleReload(repository.id);
    monitor.stop();
    EXPECT_EQ(watchers.live(), 0u);
    EXPECT_FALSE(monitor.hasPendingReload(repository.id));
    EXPECT_EQ(monitor.configuration(repository), answers["/p/brakel"]);

    reads.clear();
    monitor.reloadAll();
    EXPECT_EQ(reads["/p/brakel"], 1);
    monitor.sync({repository});
    EXPECT_EQ(watchers.live(), 1u);

    // A reload of an untracked repository is stored and served until replaced.
    const Repository other(Uuid::random(), "other", "/p/other");
    answers["/p/other"] = BrakelConfigurationLoad::Loaded{};
    monitor.reload(other);
    reads.clear();
    EXPECT_EQ(monitor.configuration(other), answers["/p/other"]);
    EXPECT_TRUE(reads.empty());
}

TEST(DirectoryContentsWatcher, ReportsEntriesOfTheFolderAndNothingAfterCancel)
{
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    std::atomic<int> events{0};
    auto factory = liveDirectoryContentsWatcherFactory();
    EXPECT_EQ(factory(path + "/missing", Repository(Uuid::random(), "x", path), [] {}), nullptr);

    auto watcher = factory(path, Repository(Uuid::random(), "x", path), [&events] { ++events; });
    ASSERT_NE(watcher, nullptr);
    std::ofstream(path + "/.brakelrc") << "{}";
    ASSERT_TRUE(pumpUntil([&] { return events.load() > 0; }));
    watcher->cancel();
    watcher->cancel();
    const int seen = events.load();
    std::filesystem::remove(path + "/.brakelrc");
    tandril::testing::pumpFor(100ms);
    EXPECT_EQ(events.load(), seen);
}
