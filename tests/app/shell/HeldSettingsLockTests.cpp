// The settings' writers of the Dock switches and of the updates, while another program holds the
// settings' lock: the user's action answers at once and the window stays live, the value is
// written once the lock is free, and what shows it (the Dock badge, the update pill) follows.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/dock/DockJobStatusController.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/ui/AppText.h"
#include "app/updates/FeedServer.h"
#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "support/StorageLockHolder.h"

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

const QByteArray feed = R"({"items": [
    {"version": "1.2", "displayVersion": "1.2", "downloadPage": "https://example.invalid/tandril/1.2"},
    {"version": "2.0b1", "displayVersion": "2.0 beta", "channel": "beta", "downloadPage": "https://example.invalid/b"}
]})";

struct HeldSettingsLock;

// A writer's case: the user's action and the value it writes.
struct WriterCase {
    const char* name;
    std::function<void(HeldSettingsLock&)> prepare; // before the lock is taken
    std::function<bool(HeldSettingsLock&)> act;     // true once the action shows its outcome
    const char* key;
    std::string written;
    std::function<bool(HeldSettingsLock&)> follows; // what shows the written value
};

struct HeldSettingsLock : tandril::testing::ApplicationFixture {
    std::shared_ptr<tandril::testing::RecordingInterface> interface =
        std::make_shared<tandril::testing::RecordingInterface>();
    std::unique_ptr<tandril::testing::FeedServer> server;
    std::unique_ptr<Application> application;
    WorkspaceView* view = nullptr;

    ~HeldSettingsLock() override
    {
        application.reset();
        finishStorageWrites();
    }

    // The application over a workspace and settings in `stateFolder`, its updates read from the
    // test's feed, the main window in front.
    void open(const QString& stateFolder)
    {
        UserDefaults::setSettingsFile(QDir(stateFolder).filePath(QStringLiteral("settings.ini")));
        auto store = std::make_shared<WorkspaceStateStore>(
            QDir(stateFolder).filePath(QStringLiteral("WorkspaceState.json")).toStdString(), std::nullopt, nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        Application::Services made = services();
        made.makeUpdater = [this](UpdaterDelegate& delegate) {
            FeedUpdaterOptions options;
            options.feedURL = server->url();
            options.installedVersion = "1.0";
            options.extraCertificates = {server->certificate};
            options.userInterface = interface;
            options.userDefaults = &UserDefaults::open;
            return std::make_unique<FeedUpdater>(std::move(options), delegate);
        };
        application = std::make_unique<Application>(std::move(made));
        application->start();
        application->setReachableByAnotherStart(true);
        view = tandril::testing::shownWorkspace(*application);
        ASSERT_TRUE(view);
        application->mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(application->mainWindow()));
    }

    // What this process's readers find under `key`.
    static std::string stored(const char* key)
    {
        return UserDefaults::open()->value(QLatin1String(key)).toString().toStdString();
    }

    // Opens the application menu with a click, as a user does; `alternate` holds Alt while it
    // is open, which offers the other update channel in place of the check.
    QMenu* applicationMenu(bool alternate) const
    {
        QMenu* menu = tandril::testing::clickMenuBarMenu(application->mainWindow()->menuBar(), appText("appName"));
        if (menu && alternate) {
            QTest::keyPress(menu, Qt::Key_Alt);
            QTest::keyRelease(menu, Qt::Key_Alt);
        }
        return menu;
    }

    std::int64_t dockRunningCount() const
    {
        const auto& badge = application->dockJobs()->displayedBadge();
        return badge ? badge->runningCount : -1;
    }
    // The job still runs, and the badge leaves it out.
    bool dockLeavesTheRunningJobOut() const
    {
        return application->dockJobs()->jobs().status().running.size() == 1 && dockRunningCount() == 0;
    }
    void startDockJob() const
    {
        CommandRunSnapshot run;
        run.id = Uuid::random();
        run.commandID = RunnableCommand::ID::discoveredTask({TaskRunner::just, "Build"});
        run.commandName = "Build";
        run.worktreeID = "/w/feature";
        run.state = CommandRunSnapshot::Running{};
        application->dockJobs()->jobs().startJob(run, "feature");
        // Counted as running once it has run a moment.
        static_cast<FakeScheduler&>(*application->liveServices().scheduler).advance(DockJobStatusModel::qualificationDelay);
        ASSERT_EQ(dockRunningCount(), 1);
    }

    void take(const WriterCase& writer, const QString& stateFolder);
};

// One writer's action under a held lock, as the test below describes it.
void HeldSettingsLock::take(const WriterCase& writer, const QString& stateFolder)
{
    ASSERT_NO_FATAL_FAILURE(open(stateFolder));
    interface->found.clear();
    ASSERT_NO_FATAL_FAILURE(writer.prepare(*this));
    tandril::testing::StorageLockHolder holder(QStringLiteral("hold-lock"), UserDefaults::open()->fileName());
    ASSERT_TRUE(holder.isHolding());

    ASSERT_TRUE(writer.act(*this));
    // The event loop keeps turning: each turn's timer arms the next, behind whatever the action
    // left for the loop.
    int turns = 0;
    std::function<void()> turn = [&] {
        if (++turns < 5) QTimer::singleShot(0, turn);
    };
    QTimer::singleShot(0, turn);
    ASSERT_TRUE(pumpUntil([&] { return turns == 5; }));
    EXPECT_TRUE(holder.isHolding()) << "the main thread waited for the other program's lock";
    EXPECT_NE(stored(writer.key), writer.written) << "written while another program held the lock";

    holder.letGo();
    EXPECT_TRUE(pumpUntil([&] { return stored(writer.key) == writer.written; }, 30s)) << stored(writer.key);
    EXPECT_TRUE(pumpUntil([&] { return writer.follows(*this); }, 30s)) << "what shows the value did not follow";
    EXPECT_EQ(UserDefaults::lastWriteFailure(), std::nullopt);
}

// Each writer's action, taken while a second process holds the lock: it has done what the user
// sees at once (the box unticked, the channel switched, the release found) with the event loop
// still turning, and nothing of it is in the settings until the holder lets go; then the value
// is written, and what shows it follows.
TEST_F(HeldSettingsLock, AWriteOfTheDockSwitchesOrTheUpdatesNeverWaitsForTheLockOnTheMainThread)
{
    server = std::make_unique<tandril::testing::FeedServer>(folder.path());
    ASSERT_TRUE(server->made);
    server->body = feed;

    const WriterCase cases[] = {
        {"the running jobs' box of the settings window",
         [](HeldSettingsLock& test) {
             test.startDockJob();
             test.application->showSettings();
             ASSERT_TRUE(QTest::qWaitForWindowActive(test.application->settingsWindow()));
         },
         [](HeldSettingsLock& test) {
             auto* general = qobject_cast<GeneralSettingsView*>(
                 test.application->settingsWindow()->pane(TandrilSettingsPane::general));
             if (!general || !pumpUntil([&] { return general->runningBox()->isVisible() && general->runningBox()->isChecked(); })) {
                 return false;
             }
             QCheckBox* box = general->runningBox();
             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); // on its indicator
             return !general->runningBox()->isChecked();
         },
         DockJobStatusController::showRunningKey, "false",
         [](HeldSettingsLock& test) { return test.dockLeavesTheRunningJobOut(); }},
        // The controller's own setter, which no widget calls.
        {"the Dock's own running jobs switch",
         [](HeldSettingsLock& test) { test.startDockJob(); },
         [](HeldSettingsLock& test) {
             test.application->dockJobs()->setShowRunning(false);
             return true;
         },
         DockJobStatusController::showRunningKey, "false",
         [](HeldSettingsLock& test) { return test.dockLeavesTheRunningJobOut(); }},
        {"Switch to Beta Updates in the application menu",
         [](HeldSettingsLock& test) {
             ASSERT_TRUE(pumpUntil([&] { return test.application->updateManager().canCheckForUpdates(); }));
         },
         [](HeldSettingsLock& test) {
             QMenu* menu = test.applicationMenu(true);
             return menu && tandril::testing::clickMenuItem(menu, appText("updatesSwitchToBetaAction")) &&
                    test.application->updateManager().effectiveChannel() == UpdateChannel::beta;
         },
         TandrilUpdateManager::channelOverrideKey, "beta",
         [](HeldSettingsLock& test) { return test.application->updateManager().effectiveChannel() == UpdateChannel::beta; }},
        {"Check for Updates in the application menu, with a newer release on the feed",
         [](HeldSettingsLock& test) {
             ASSERT_TRUE(pumpUntil([&] { return test.application->updateManager().canCheckForUpdates(); }));
         },
         [](HeldSettingsLock& test) {
             QMenu* menu = test.applicationMenu(false);
             return menu && tandril::testing::clickMenuItem(menu, appText("updatesCheckAction")) &&
                    pumpUntil([&] { return test.interface->found.size() == 1; });
         },
         TandrilUpdateManager::availableUpdateKey, AvailableUpdate{"1.2", "1.2"}.encoded(),
         [](HeldSettingsLock& test) {
             return UserDefaults::open()->value(QLatin1String(FeedUpdater::lastCheckKey)).toDateTime().isValid() &&
                    test.view->statusBar()->updatePill()->isVisible();
         }},
    };
    for (const WriterCase& writer : cases) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir stateFolder;
        take(writer, stateFolder.path());
        application.reset();
        finishStorageWrites();
        SharedValue::resetAll();
    }
}

} // namespace
