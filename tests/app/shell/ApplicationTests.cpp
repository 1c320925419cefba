#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/AboutView.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/store/WorkspaceStateStore.h"
#include "secrets/Configuration.h"
#include "secrets/ConfigurationKeys.h"
#include "app/shell/ShellTestSupport.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <map>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

class MapProvider final : public secrets::ConfigurationProvider {
public:
    explicit MapProvider(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> value(const std::string& key) override
    {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::string, std::string> values_;
};

struct ApplicationFixture : tandril::testing::ShellFixture {
    tandril::testing::FakeUpdaters updaters;
    std::shared_ptr<RecordingCrashReporter> crashes = std::make_shared<RecordingCrashReporter>();
    std::vector<std::string> analyticsIDs;

    Application::Services services(std::map<std::string, std::string> secrets = {})
    {
        Application::Services made;
        made.makeUpdater = updaters.factory();
        made.makeConfiguration = [secrets] {
            return std::make_unique<secrets::Configuration>(std::make_unique<MapProvider>(secrets));
        };
        made.makeAnalyticsClient = [this](const std::string& appID) {
            analyticsIDs.push_back(appID);
            return std::make_shared<RecordingAnalyticsClient>();
        };
        made.crashReporter = crashes;
        made.makeLiveServices = [] { return tandril::testing::testLiveServices(); };
        return made;
    }

    // The default state file lives in a folder that a plain file blocks until `unblock()`.
    std::shared_ptr<WorkspaceStateStore> blockedStore()
    {
        QFile blocker(folder.filePath(QStringLiteral("blocked")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("blocked/WorkspaceState.json")),
                                                           std::nullopt, nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        return store;
    }
    void unblock() { ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("blocked")))); }
};

} // namespace

TEST_F(ApplicationFixture, StartsInOrderAndAFailedPreparationShowsTheLoadRecoveryThatRetries)
{
    auto store = blockedStore();
    Application application(services());
    application.start();
    EXPECT_EQ(application.startupSteps(),
              (std::vector<std::string>{"makeStore", "installStore", "bootstrapDatabase", "liveServices", "updateManager",
                                        "configuration", "analyticsOff", "crashReportingOff", "tips"}));
    EXPECT_EQ(application.store(), store);
    EXPECT_EQ(Dependencies::get<WorkspaceStateStoreKey>().store, store);
    EXPECT_EQ(updaters.sessions.size(), 1u);
    EXPECT_TRUE(analyticsIDs.empty());
    EXPECT_TRUE(crashes->started.empty());

    application.showMainWindow();
    MainWindow* window = application.mainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(1120, 700));
    EXPECT_EQ(window->minimumSize(), QSize(980, 620));
    ASSERT_TRUE(pumpUntil([&] { return window->content() == MainWindow::Content::loadRecovery; }));
    auto* recovery = qobject_cast<WorkspaceStateRecoveryView*>(window->contentWidget());
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->operation(), WorkspaceStateRecoveryView::Operation::load);

    // Retrying while the folder is still blocked keeps the recovery view, with the new failure.
    recovery->retry();
    ASSERT_TRUE(pumpUntil([&] { return !recovery->isWorking(); }));
    EXPECT_TRUE(recovery->actionError());
    EXPECT_EQ(window->contentWidget(), recovery);

    unblock();
    recovery->retry();
    ASSERT_TRUE(pumpUntil([&] { return window->content() == MainWindow::Content::workspace; }));
    EXPECT_TRUE(qobject_cast<WorkspaceView*>(window->contentWidget()));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(store->databaseFileURL())));

    // Asking again raises the same window.
    application.showMainWindow();
    EXPECT_EQ(application.mainWindow(), window);
}

TEST_F(ApplicationFixture, EachUsageClientStartsOnlyWithItsOwnIdentifier)
{
    struct Case {
        std::map<std::string, std::string> secrets;
        bool consent;
        bool analytics;
        bool crashReporting;
    };
    const std::string appID = secrets::ConfigurationKeys::TelemetryDeck::appID;
    const std::string dsn = secrets::ConfigurationKeys::Sentry::dsn;
    const std::vector<Case> cases{
        {{}, true, false, false},
        {{{dsn, "endpoint"}}, true, false, true},
        {{{appID, "app"}}, true, true, false},
        {{{appID, "app"}, {dsn, "endpoint"}}, true, true, true},
        // Crash reports wait for the user's consent; analytics gates each signal itself.
        {{{appID, "app"}, {dsn, "endpoint"}}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secrets.size());
        defaults()->setValue(QStringLiteral("TandrilAllowsAnonymousUsageData"), c.consent);
        analyticsIDs.clear();
        crashes->started.clear();
        blockedStore();
        Application application(services(c.secrets));
        application.start();
        EXPECT_EQ(!analyticsIDs.empty(), c.analytics);
        if (c.analytics) {
            EXPECT_EQ(analyticsIDs, std::vector<std::string>{"app"});
        }
        ASSERT_EQ(crashes->started.size(), c.crashReporting ? 1u : 0u);
        if (c.crashReporting) {
            EXPECT_EQ(crashes->started.front().endpoint, "endpoint");
            EXPECT_FALSE(crashes->started.front().sendDefaultPersonalInformation);
            EXPECT_EQ(crashes->started.front().environment, "release");
        }
        unblock();
    }
}

TEST_F(ApplicationFixture, AboutAndSettingsAreOneWindowEach)
{
    blockedStore();
    Application application(services());
    application.start();
    application.showAbout();
    AboutView* about = application.aboutWindow();
    application.showAbout();
    EXPECT_EQ(application.aboutWindow(), about);
    application.showSettings();
    TandrilSettingsView* settings = application.settingsWindow();
    application.showSettings();
    EXPECT_EQ(application.settingsWindow(), settings);
    about->close();
    ASSERT_TRUE(pumpUntil([&] { return !application.aboutWindow(); }));
    application.showAbout();
    EXPECT_TRUE(application.aboutWindow());
}

TEST_F(ApplicationFixture, MainContentAppearsEachTimeTheWindowComesOnScreen)
{
    blockedStore();
    Application application(services());
    application.start();
    int appeared = 0;
    QObject::connect(&application, &Application::mainContentAppeared, [&] { ++appeared; });
    application.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(application.mainWindow()));
    EXPECT_EQ(appeared, 1);
    application.mainWindow()->hide();
    application.showMainWindow();
    EXPECT_EQ(appeared, 2);
}
