#include "app/ui/NamedColors.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/Dependencies.h"
#include "core/store/WorkspaceState.h"
#include "support/LegacyImportFailure.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace tandril;
using namespace std::chrono_literals;

namespace {

Repository makeRepository(const std::string& name)
{
    return Repository(Uuid::random(), name, "/src/" + name);
}

struct PersistenceFixture : ::testing::Test {
    QTemporaryDir folder;
    Dependencies::TestScope scope;

    PersistenceFixture()
    {
        UserDefaults::setSettingsFile(folder.filePath("settings.ini"));
        SharedValue::resetAll();
    }
    ~PersistenceFixture() override
    {
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
    }
    std::string path(const QString& name) const { return folder.filePath(name).toStdString(); }
};

} // namespace

TEST(SharedWorkspaceKeys, NamesFollowTheStateFile)
{
    struct Case {
        std::string stateFile;
        QString preferences;
        QString selection;
        std::string organization;
    };
    for (const auto& [stateFile, preferences, selection, organization] : std::vector<Case>{
             {"/data/Tandril/WorkspaceState.json", "TandrilWorkspacePreferencesWorkspaceState",
              "TandrilWorkspaceSelectionWorkspaceState", "/data/Tandril/WorkspaceState-Organization.json"},
             {"/data/Work-2 copy.json", "TandrilWorkspacePreferencesWorkcopy",
              "TandrilWorkspaceSelectionEncoded576f726b2d3220636f7079", "/data/Work-2 copy-Organization.json"},
             {"/d/DebugSampleWorkspaceState.json", "TandrilWorkspacePreferencesDebugSampleWorkspaceState",
              "TandrilWorkspaceSelectionDebugSampleWorkspaceState", "/d/DebugSampleWorkspaceState-Organization.json"},
             // A letter written with a combining mark keeps the mark; a letter number counts as a letter.
             {"/d/Cafe\u0301 \u2167.json", QString::fromUtf8("TandrilWorkspacePreferencesCafe\u0301\u2167"),
              "TandrilWorkspaceSelectionEncoded43616665cc8120e285a7", "/d/Cafe\u0301 \u2167-Organization.json"},
         }) {
        EXPECT_EQ(workspacePreferencesDefaultsKey(stateFile), preferences);
        EXPECT_EQ(workspaceSelectionDefaultsKey(stateFile), selection);
        EXPECT_EQ(worktreeOrganizationFileURL(stateFile), organization);
    }
}

TEST_F(PersistenceFixture, StoreFactoriesMakeOneStorePerStateFile)
{
    auto live = WorkspaceStateStoreFactory::liveValue();
    EXPECT_EQ(live.makeStore(path("a/WorkspaceState.json")), live.makeStore(path("a/WorkspaceState.json")));
    EXPECT_NE(live.makeStore(path("a/WorkspaceState.json")), live.makeStore(path("b/WorkspaceState.json")));

    auto test = WorkspaceStateStoreFactory::testValue();
    auto store = test.makeStore(WorkspaceState::defaultFileURL());
    EXPECT_EQ(store->legacyFileURL(),
              (std::filesystem::temp_directory_path() / ("TandrilTests-" + std::to_string(getpid())) /
               "WorkspaceState.json")
                  .string());
    Dependencies::set(test);
    EXPECT_EQ(defaultWorkspaceStateStore(), store);
    EXPECT_EQ(sharedWorkspacePreferencesKey(store->legacyFileURL())->name(),
              "TandrilWorkspacePreferencesWorkspaceState");
}

TEST_F(PersistenceFixture, WorkspaceStateKeySavesOnlyAfterALoadAndDropsTheRepeatedFirstReport)
{
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), std::nullopt, nullptr);
    auto key = std::make_shared<WorkspaceStateKey>(store);
    EXPECT_EQ(key->description(), ".workspaceState(file://" + QString::fromStdString(store->databaseFileURL()) + ")");
    WorkspaceDatabaseState state{{makeRepository("a")}, {}, {}};
    try {
        key->save(state);
        FAIL() << "saved before loading";
    } catch (const WorkspaceStateStorageError& error) {
        EXPECT_EQ(error.errorCase(), WorkspaceStateStorageError::Case::saveBeforeSuccessfulLoad);
    }
    EXPECT_FALSE(std::filesystem::exists(store->databaseFileURL()));

    EXPECT_EQ(std::any_cast<WorkspaceDatabaseState>(key->load()), WorkspaceDatabaseState{});
    key->save(state);

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<WorkspaceDatabaseState> reports;
    std::vector<PersistenceKey::ReadMark> marks;
    std::atomic<PersistenceKey::ReadMark> readsBegun = 0;
    PersistenceKey::Subscriber subscriber;
    subscriber.readBegins = [&] { return ++readsBegun; };
    subscriber.onValue = [&](PersistenceKey::Value value, PersistenceKey::ReadMark mark) {
        std::lock_guard lock(mutex);
        reports.push_back(std::any_cast<WorkspaceDatabaseState>(value));
        marks.push_back(mark);
        cv.notify_all();
    };
    subscriber.onError = [](std::exception_ptr) { ADD_FAILURE(); };
    key->load(); // the loaded state now equals the stored one
    auto cancel = key->subscribe(subscriber);
    store->save(state); // the same lists again: a report that is not the first after the load
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !reports.empty(); }));
    }
    cancel();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], state);
    // Each report carries the mark of its own read: the first read was the dropped repeat.
    EXPECT_EQ(marks, std::vector<PersistenceKey::ReadMark>{2});
    EXPECT_EQ(readsBegun.load(), 2u);
}

TEST_F(PersistenceFixture, WorkspaceStateKeyDescriptionAndAFailedLoadKeepSavingBlocked)
{
    auto named = std::make_shared<WorkspaceStateStore>("/data/My State.json", std::nullopt, nullptr);
    EXPECT_EQ(WorkspaceStateKey(named).description(), ".workspaceState(file:///data/My%20State.sqlite)");

    std::ofstream(path("WorkspaceState.json")) << "{\"schemaVersion\": 9}";
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), std::nullopt, nullptr);
    auto key = std::make_shared<WorkspaceStateKey>(store);
    EXPECT_THROW(key->load(), WorkspaceStateStoreError);
    WorkspaceDatabaseState state{{makeRepository("a")}, {}, {}};
    EXPECT_THROW(key->save(state), WorkspaceStateStorageError);

    std::ofstream(path("WorkspaceState.json")) << "{}";
    key->load();
    key->save(state);
    EXPECT_EQ(store->load(), state);
}

namespace {

// A background key whose subscribe waits until the test lets it finish.
struct SlowSubscribeKey : TypedPersistenceKey<int> {
    SlowSubscribeKey() : TypedPersistenceKey<int>(0) {}
    QString identity() const override { return "slow"; }
    bool worksInBackground() const override { return true; }
    Value load() override { return 0; }
    void save(const Value&) override {}
    Cancel subscribe(Subscriber) override
    {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return [this] {
            std::lock_guard inner(mutex);
            cancelled = true;
            changed.notify_all();
        };
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    bool cancelled = false;
};

} // namespace

TEST_F(PersistenceFixture, AValueReleasedWhileSubscribingStillEndsItsSubscription)
{
    auto key = std::make_shared<SlowSubscribeKey>();
    auto value = SharedValue::forKey(key);
    {
        std::unique_lock lock(key->mutex);
        ASSERT_TRUE(key->changed.wait_for(lock, std::chrono::seconds(10), [&] { return key->started; }));
    }
    SharedValue::resetAll();
    value.reset(); // gone before its subscription exists
    {
        std::lock_guard lock(key->mutex);
        key->released = true;
        key->changed.notify_all();
    }
    std::unique_lock lock(key->mutex);
    EXPECT_TRUE(key->changed.wait_for(lock, std::chrono::seconds(10), [&] { return key->cancelled; }));
}

namespace {

// A key whose storage the test drives: loads wait for the gate, and the subscription hands
// back whatever the test delivers, from the test's own threads.
struct DrivenKey : TypedPersistenceKey<int> {
    explicit DrivenKey(bool background) : TypedPersistenceKey<int>(0), background(background) {}
    QString identity() const override { return "driven"; }
    bool worksInBackground() const override { return background; }
    Value load() override
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return gateOpen; });
        return stored;
    }
    void save(const Value& value) override
    {
        std::lock_guard lock(mutex);
        stored = std::any_cast<int>(value);
        ++saves;
    }
    Cancel subscribe(Subscriber subscriber) override
    {
        std::lock_guard lock(mutex);
        deliver = std::move(subscriber);
        return {};
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    // As another writer (or the store echoing a save) would report it.
    void report(int value)
    {
        auto read = beginRead();
        read.finish(value);
    }
    // A report whose read of the storage begins now and ends when the test says.
    struct Read {
        Subscriber subscriber;
        ReadMark mark;
        void finish(int value) const
        {
            std::thread([this, value] { subscriber.onValue(value, mark); }).join();
        }
    };
    Read beginRead()
    {
        Subscriber subscriber;
        {
            std::lock_guard lock(mutex);
            subscriber = deliver;
        }
        ReadMark mark = 0;
        std::thread([&] { mark = subscriber.readBegins(); }).join();
        return {subscriber, mark};
    }
    // The subscription and the saves come from pool threads: read them under the mutex.
    bool subscribed()
    {
        std::lock_guard lock(mutex);
        return static_cast<bool>(deliver.onValue);
    }
    int saveCount()
    {
        std::lock_guard lock(mutex);
        return saves;
    }

    bool background;
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;
    int stored = 0;
    int saves = 0;
    Subscriber deliver;
};

} // namespace

TEST_F(PersistenceFixture, AValueThatComesBackEqualAnnouncesNothing)
{
    auto key = std::make_shared<DrivenKey>(false);
    auto value = SharedValue::forKey(key);
    int changes = 0;
    QObject::connect(value.get(), &SharedValue::valueChanged, [&] { ++changes; });

    value->set(5);
    EXPECT_EQ(changes, 1);
    key->report(5); // the store hands back what was just saved
    key->report(7); // another writer
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return value->get<int>() == 7; }));
    EXPECT_EQ(changes, 2);

    value->set(7);
    value->withLock([](PersistenceKey::Value&) {});
    tandril::testing::pumpFor(50ms);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(key->saveCount(), 3); // still saved: a resave is how a failed save is retried
}

TEST_F(PersistenceFixture, TheWorkspaceStateAnnouncesItsOwnSavesOnce)
{
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), std::nullopt, nullptr);
    // Saved before the value exists, so no echo of this write can still be on its way later.
    WorkspaceDatabaseState first{{makeRepository("first")}, {}, {}};
    store->save(first);
    auto value = sharedWorkspaceState(store);
    ASSERT_TRUE(tandril::testing::pumpUntil(
        [&] { return !value->isLoading() && value->get<WorkspaceDatabaseState>() == first; }));
    int changes = 0;
    QObject::connect(value.get(), &SharedValue::valueChanged, [&] { ++changes; });

    WorkspaceDatabaseState saved{{makeRepository("a")}, {}, {}};
    value->set(saved);
    bool written = false;
    value->resave([&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        written = true;
    });
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return written; }));
    // Another writer after both saves: the store reports the saves and then this, in order.
    WorkspaceDatabaseState outside{{makeRepository("b")}, {}, {}};
    store->save(outside);
    ASSERT_TRUE(tandril::testing::pumpUntil(
        [&] { return value->get<WorkspaceDatabaseState>() == outside; }));
    tandril::testing::pumpFor(50ms);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(value->get<WorkspaceDatabaseState>(), outside);
}

TEST_F(PersistenceFixture, AValueReleasedDuringABackgroundLoadReceivesNothing)
{
    auto key = std::make_shared<DrivenKey>(true);
    key->gateOpen = false;
    key->stored = 3;
    auto value = SharedValue::forKey(key);
    bool done = false;
    value->reload([&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return key->subscribed(); }));
    SharedValue::resetAll();
    value.reset();
    key->openGate();
    key->report(4);
    tandril::testing::pumpFor(100ms);
    EXPECT_FALSE(done);
}

TEST_F(PersistenceFixture, AReloadReadBeforeALocalChangeDoesNotPutTheOldValueBack)
{
    auto key = std::make_shared<DrivenKey>(true);
    key->stored = 3;
    auto value = SharedValue::forKey(key);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return key->subscribed() && !value->isLoading(); }));
    ASSERT_EQ(value->get<int>(), 3);

    // A change made while a later load still reads the old value stays.
    {
        std::lock_guard lock(key->mutex);
        key->gateOpen = false;
    }
    bool done = false;
    value->reload([&](std::exception_ptr) { done = true; });
    value->set(7);
    key->openGate();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return done; }));
    EXPECT_EQ(value->get<int>(), 7);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] {
        std::lock_guard lock(key->mutex);
        return key->stored == 7;
    }));
    // A reload begun after the change reads what was saved.
    done = false;
    value->reload([&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return done; }));
    EXPECT_EQ(value->get<int>(), 7);
}

// A report counts only if nothing was changed here since its read began. The check used to be
// made when the read ended: a read begun before a keystroke's save and ended after it put the
// text of one key earlier back, and the window wrote it into the field being typed in.
TEST_F(PersistenceFixture, AReportReadBeforeOneOfOurSavesNeverPutsTheOlderValueBack)
{
    auto key = std::make_shared<DrivenKey>(true);
    key->stored = 1;
    auto value = SharedValue::forKey(key);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return key->subscribed() && !value->isLoading(); }));
    auto storedNow = [&] {
        std::lock_guard lock(key->mutex);
        return key->stored;
    };

    // Read after the save of 2, delivered after the save of 3 has ended.
    value->set(2);
    finishStorageWrites();
    const auto beforeThree = key->beginRead();
    value->set(3);
    finishStorageWrites();
    ASSERT_EQ(storedNow(), 3);
    beforeThree.finish(2);
    tandril::testing::pumpFor(50ms);
    EXPECT_EQ(value->get<int>(), 3);

    // Read while the save of 4 still waited for the storage, delivered once it was written.
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    runOnStorageThread([&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return released; });
    });
    value->set(4);
    const auto duringFour = key->beginRead();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    finishStorageWrites();
    duringFour.finish(3);
    tandril::testing::pumpFor(50ms);
    EXPECT_EQ(value->get<int>(), 4);

    // A change from elsewhere, read after our last save, still counts.
    const auto after = key->beginRead();
    after.finish(9);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return value->get<int>() == 9; }));
}

TEST_F(PersistenceFixture, ASelectionIsStoredOffTheMainThreadAndAReloadMeanwhileKeepsIt)
{
    const std::string stateFile = path("WorkspaceState.json");
    auto selection = SharedValue::forKey(sharedWorkspaceSelectionKey(stateFile, std::nullopt));
    const WorkspaceSelection chosen{Uuid::random(), std::string("/src/r/wt")};

    // The storage thread is busy (a slow disk): choosing a row must not wait for it.
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    runOnStorageThread([&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return released; });
    });
    selection->set(chosen);
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    const QString name = workspaceSelectionDefaultsKey(stateFile);
    EXPECT_FALSE(settings.contains(name));

    // What a reload reads before the save lands is older than the change.
    bool reloaded = false;
    selection->reload([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return reloaded; }));
    EXPECT_EQ(selection->get<WorkspaceSelection>(), chosen);

    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    // Quitting waits for the save; the next start reads the choice.
    finishStorageWrites();
    settings.sync();
    EXPECT_EQ(decodeJsonText<WorkspaceSelection>(settings.value(name).toString().toStdString()), chosen);
    SharedValue::resetAll();
    EXPECT_EQ(SharedValue::forKey(sharedWorkspaceSelectionKey(stateFile, std::nullopt))->get<WorkspaceSelection>(), chosen);
}

TEST_F(PersistenceFixture, AValueReleasedOnAnotherThreadIsDestroyedOnItsOwn)
{
    auto value = SharedValue::forKey(std::make_shared<DrivenKey>(false));
    SharedValue::resetAll();
    std::optional<std::thread::id> destroyedOn;
    QObject::connect(value.get(), &QObject::destroyed, [&] { destroyedOn = std::this_thread::get_id(); });
    std::thread([last = std::move(value)]() mutable { last.reset(); }).join();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return destroyedOn.has_value();
    }));
    EXPECT_EQ(*destroyedOn, std::this_thread::get_id());
}

TEST_F(PersistenceFixture, AReleasedOrganizationValueIgnoresLaterFolderEvents)
{
    std::string stateFile = path("WorkspaceState.json");
    WorktreeOrganization changed;
    changed.selectedRepositoryID = Uuid::random();
    sharedWorktreeOrganization(stateFile)->set(changed);
    SharedValue::resetAll();
    // The released key's watcher would read its freed key on these events.
    std::ofstream(path("WorkspaceState-Organization.json")) << "{}";
    std::ofstream(path("neighbour.txt")) << "x";
    tandril::testing::pumpFor(300ms);

    auto organization = sharedWorktreeOrganization(stateFile);
    EXPECT_EQ(organization->get<WorktreeOrganization>(), WorktreeOrganization{});
    // A fresh value still follows other writers.
    std::ofstream(path("WorkspaceState-Organization.json")) << toJson(changed).dump();
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return organization->get<WorktreeOrganization>() == changed; }));
}

TEST_F(PersistenceFixture, SharedValuesPersistInUserDefaultsAndTheImportMovesPreferencesThere)
{
    std::string stateFile = path("Legacy.json");
    WorkspaceState document({makeRepository("r")}, {}, {}, {"/hidden"}, {}, "/w", "{repo}/x", {});
    std::ofstream(stateFile) << toJson(document).dump();
    WorkspaceStateStoreCache cache;
    auto store = cache.store(stateFile);
    EXPECT_EQ(cache.store(stateFile), store);
    EXPECT_EQ(store->load().repositories, document.repositories);

    finishStorageWrites();
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    auto stored = settings.value("TandrilWorkspacePreferencesLegacy").toString().toStdString();
    EXPECT_EQ(decodeJsonText<WorkspacePreferences>(stored), document.preferences());

    SharedValue::resetAll();
    auto preferences = sharedWorkspacePreferences(stateFile);
    EXPECT_EQ(preferences->get<WorkspacePreferences>(), document.preferences());
    EXPECT_EQ(sharedWorkspacePreferences(stateFile), preferences);
}

TEST_F(PersistenceFixture, OrganizationFileDefaultsAndRoundTrips)
{
    std::string stateFile = path("WorkspaceState.json");
    auto organization = sharedWorktreeOrganization(stateFile);
    EXPECT_EQ(organization->get<WorktreeOrganization>(), WorktreeOrganization{});
    WorktreeOrganization changed;
    changed.selectedRepositoryID = Uuid::random();
    organization->set(changed);
    // Saved and read again off the main thread.
    EXPECT_TRUE(tandril::testing::pumpUntil(
        [&] { return QFile::exists(folder.filePath("WorkspaceState-Organization.json")); }));
    SharedValue::resetAll();
    auto reread = sharedWorktreeOrganization(stateFile);
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return reread->get<WorktreeOrganization>() == changed; }));
}

TEST_F(PersistenceFixture, RecoveryViewShowsTheFailureAndRetries)
{
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), std::nullopt, nullptr);
    std::function<void(std::exception_ptr)> pending;
    auto error = std::make_exception_ptr(WorkspaceStateStoreError::invalidWorkspaceState("duplicate tool IDs"));
    WorkspaceStateRecoveryView load(WorkspaceStateRecoveryView::Operation::load, error, store,
                                    [&](auto done) { pending = done; });
    WorkspaceStateRecoveryView save(WorkspaceStateRecoveryView::Operation::save, error, store, [](auto) {});
    EXPECT_NE(load.titleLabel()->text(), save.titleLabel()->text());
    EXPECT_NE(load.retryButton()->text(), save.retryButton()->text());
    EXPECT_EQ(load.noticeLabel()->text(), save.noticeLabel()->text());
    EXPECT_EQ(load.revealButton()->text(), save.revealButton()->text());
    EXPECT_EQ(load.errorLabel()->text(),
              "Tandril could not use workspace data because it is inconsistent: duplicate tool IDs");
    EXPECT_GE(load.minimumWidth(), 720);
    load.show();

    for (const char* message : {"first failure", "second failure"}) {
        QTest::mouseClick(load.retryButton(), Qt::LeftButton);
        EXPECT_TRUE(load.isWorking());
        EXPECT_FALSE(load.retryButton()->isEnabled());
        EXPECT_FALSE(load.revealButton()->isEnabled());
        EXPECT_FALSE(load.actionErrorLabel()->isVisible());
        auto done = std::exchange(pending, nullptr);
        QTest::mouseClick(load.retryButton(), Qt::LeftButton); // disabled: no second retry
        EXPECT_FALSE(pending);
        done(std::make_exception_ptr(std::runtime_error(message)));
        EXPECT_FALSE(load.isWorking());
        EXPECT_TRUE(load.retryButton()->isEnabled());
        EXPECT_EQ(load.actionErrorLabel()->text(), message);
        EXPECT_TRUE(load.actionErrorLabel()->isVisible());
    }
    QTest::mouseClick(load.retryButton(), Qt::LeftButton);
    std::exchange(pending, nullptr)(nullptr);
    EXPECT_FALSE(load.actionError());
}

// The view's symbol is a drive with a warning badge: the bare drive said nothing was wrong.
TEST_F(PersistenceFixture, TheRecoveryViewsDriveCarriesAWarningBadge)
{
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), std::nullopt, nullptr);
    WorkspaceStateRecoveryView view(WorkspaceStateRecoveryView::Operation::load,
                                    std::make_exception_ptr(std::runtime_error("failed")), store, [](auto) {});
    const QImage icon = view.iconLabel()->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    const QSize size = icon.size() / 2;
    const QColor badge = tandril::testing::inkOf(icon.copy(QRect(QPoint(size.width(), size.height()), size)));
    const QColor drive = tandril::testing::inkOf(icon.copy(QRect(QPoint(0, 0), size)));
    const QColor orange = SharedColors::orange();
    ASSERT_TRUE(badge.isValid());
    ASSERT_TRUE(drive.isValid()) << "the drive is drawn as well";
    EXPECT_LT(std::abs(badge.hue() - orange.hue()), 20) << badge.name().toStdString();
    EXPECT_GT(badge.saturation(), 120) << badge.name().toStdString();
    EXPECT_LT(drive.saturation(), badge.saturation()) << drive.name().toStdString();
}

// A message of several lines is shown whole, at most 620 wide: the legacy import's failure
// ends with the sentence that the original file was not changed. The retry's red line too.
TEST_F(PersistenceFixture, ARecoveryMessageOfSeveralLinesIsShownWhole)
{
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), path("Workspace.sqlite"), nullptr);
    const std::exception_ptr error = tandril::testing::legacyImportFailure(*store);
    ASSERT_TRUE(error);
    std::function<void(std::exception_ptr)> pending;
    WorkspaceStateRecoveryView view(WorkspaceStateRecoveryView::Operation::load, error, store,
                                    [&](auto done) { pending = done; });
    view.resize(1120, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(pending);
    std::exchange(pending, nullptr)(error);
    QApplication::processEvents();

    for (QLabel* label : {view.errorLabel(), view.actionErrorLabel()}) {
        ASSERT_TRUE(label->text().endsWith("The original file was not changed.")) << label->text().toStdString();
        EXPECT_LE(label->width(), 620);
        EXPECT_GE(label->width(), 500);
        EXPECT_GT(label->heightForWidth(label->width()), 2 * label->fontMetrics().lineSpacing()) << "three lines or more";
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}

TEST_F(PersistenceFixture, RevealPicksTheFirstExistingDataFile)
{
    auto store = std::make_shared<WorkspaceStateStore>(path("WorkspaceState.json"), std::nullopt, nullptr);
    WorkspaceStateRecoveryView view(WorkspaceStateRecoveryView::Operation::load, nullptr, store, [](auto) {});
    std::optional<QString> revealed;
    QString opened;
    view.setRevealer([&](const std::optional<QString>& file, const QString& folderPath) {
        revealed = file;
        opened = folderPath;
    });
    view.revealData();
    EXPECT_FALSE(revealed);
    EXPECT_EQ(opened, folder.path());
    std::ofstream(store->legacyFileURL()) << "{";
    view.revealData();
    EXPECT_EQ(revealed, QString::fromStdString(store->legacyFileURL()));
    std::ofstream(store->migrationBackupURL()) << "{";
    view.revealData();
    EXPECT_EQ(revealed, QString::fromStdString(store->migrationBackupURL()));
    std::ofstream(store->databaseFileURL()) << "";
    view.revealData();
    EXPECT_EQ(revealed, QString::fromStdString(store->databaseFileURL()));
}

// The organization file loads off the main thread; its selected repository still becomes the
// selection when nothing else is stored or chosen.
TEST_F(PersistenceFixture, TheOrganizationsRepositoryBecomesTheSelectionOnceItHasLoaded)
{
    const std::string stateFile = path("WorkspaceState.json");
    WorktreeOrganization organization;
    organization.selectedRepositoryID = Uuid::random();
    std::ofstream(path("WorkspaceState-Organization.json")) << toJson(organization).dump();
    auto selection = sharedWorkspaceSelection(stateFile, sharedWorktreeOrganization(stateFile));
    EXPECT_TRUE(tandril::testing::pumpUntil([&] {
        return selection->get<WorkspaceSelection>() == WorkspaceSelection{organization.selectedRepositoryID, std::nullopt};
    }));

    // A stored selection stays.
    SharedValue::resetAll();
    const WorkspaceSelection stored{Uuid::random(), std::string("/w")};
    sharedWorkspaceSelection(stateFile, std::nullopt)->set(stored);
    SharedValue::resetAll();
    auto organizationValue = sharedWorktreeOrganization(stateFile);
    auto kept = sharedWorkspaceSelection(stateFile, organizationValue);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !organizationValue->isLoading(); }));
    tandril::testing::pumpFor(50ms);
    EXPECT_EQ(kept->get<WorkspaceSelection>(), stored);
}

// A change made while the first load still reads stands on the default: saving it would replace
// every other stored setting. It gives way to a stored value, and is saved when nothing but the
// default is stored.
TEST_F(PersistenceFixture, AChangeBeforeTheFirstLoadNeverReplacesTheStoredValue)
{
    for (const int stored : {3, 0}) {
        SCOPED_TRACE(stored);
        SharedValue::resetAll();
        auto key = std::make_shared<DrivenKey>(true);
        key->gateOpen = false;
        key->stored = stored;
        auto value = SharedValue::forKey(key);
        value->set(5);
        tandril::testing::pumpFor(50ms);
        EXPECT_EQ(key->saveCount(), 0);
        key->openGate();
        ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !value->isLoading(); }));
        const int expected = stored == 0 ? 5 : stored;
        EXPECT_EQ(value->get<int>(), expected);
        ASSERT_TRUE(tandril::testing::pumpUntil([&] {
            std::lock_guard lock(key->mutex);
            return key->stored == expected;
        }));
        tandril::testing::pumpFor(50ms);
        EXPECT_EQ(key->saveCount(), stored == 0 ? 1 : 0);
    }
}

namespace {

// A key whose saves wait for the test's gate, as a save waits for a busy disk.
struct GatedSaveKey : TypedPersistenceKey<int> {
    GatedSaveKey() : TypedPersistenceKey<int>(0) {}
    QString identity() const override { return "gated-save"; }
    bool worksInBackground() const override { return true; }
    Value load() override { return 0; }
    void save(const Value& value) override
    {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return gateOpen; });
        saved.push_back(std::any_cast<int>(value));
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    bool waitForSaveToStart(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return started >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = false;
    int started = 0;
    std::vector<int> saved;
};

} // namespace

// Changes faster than the storage takes them (a hundred a second) must not queue one write
// each, or a kill loses seconds of them and quitting waits for the backlog: while a save is
// under way, the next one waits with the latest value only, and every caller hears of it.
TEST_F(PersistenceFixture, ChangesDuringASaveBecomeOneWriteOfTheLatestValue)
{
    auto key = std::make_shared<GatedSaveKey>();
    auto value = SharedValue::forKey(key);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !value->isLoading(); }));
    value->set(1);
    ASSERT_TRUE(key->waitForSaveToStart(1));
    for (int change = 2; change <= 100; ++change) value->set(change);
    int told = 0;
    value->resave([&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        ++told;
    });
    key->openGate();
    finishStorageWrites();
    EXPECT_EQ(key->saved, (std::vector<int>{1, 100}));
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return told == 1; }));
    EXPECT_EQ(value->get<int>(), 100);

    // The next change after the burst is written on its own.
    value->set(101);
    finishStorageWrites();
    EXPECT_EQ(key->saved, (std::vector<int>{1, 100, 101}));
}
