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
#include "app/shell/ApplicationTestSupport.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"

#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <map>

using namespace tandril;
using tandril::testing::ApplicationFixture;
using tandril::testing::pumpUntil;


TEST_F(ApplicationFixture, StartsInOrderAndAFailedPreparationShowsTheLoadRecoveryThatRetries)
{
    // A plain file stands where the state folder should be, so the database cannot be created
    // until unblock() removes it.
    auto store = blockedStore();
    Application application(services());
    application.start();
    // The whole sequence is compared, so an added, dropped or moved step fails here. Reaching
    // "tips" also shows that the blocked database does not cut startup short, and the empty
    // secrets give the two "Off" steps.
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
    // The opening size is exact, but the minimum checked next is a lower bound. expandedTo takes
    // the larger value in each dimension, so a hint of 1000x620 comes back unchanged and passes,
    // while 1000x600 becomes 1000x620 and fails.
    EXPECT_EQ(window->size(), QSize(1120, 700));
    // The minimum is the content's; the menu bar comes on top of it.
    EXPECT_EQ(window->centralWidget()->minimumSizeHint().expandedTo(QSize(980, 620)),
              window->centralWidget()->minimumSizeHint());
    EXPECT_GE(window->minimumSizeHint().height(), 620 + window->menuBar()->sizeHint().height());
    ASSERT_TRUE(pumpUntil([&] { return window->content() == MainWindow::Content::loadRecovery; }));
    auto* recovery = qobject_cast<WorkspaceStateRecoveryView*>(window->contentWidget());
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->operation(), WorkspaceStateRecoveryView::Operation::load);

    // Retrying while the folder is still blocked keeps the recovery view, with the new failure.
    recovery->retry();
    // The retry finishes later, so the error is read only once the view has stopped working.
    ASSERT_TRUE(pumpUntil([&] { return !recovery->isWorking(); }));
    EXPECT_TRUE(recovery->actionError());
    EXPECT_EQ(window->contentWidget(), recovery);

    unblock();
    recovery->retry();
    ASSERT_TRUE(pumpUntil([&] { return window->content() == MainWindow::Content::workspace; }));
    EXPECT_TRUE(qobject_cast<WorkspaceView*>(window->contentWidget()));
    // The file on disk shows that the retry really created the database, not just that the view
    // changed.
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
    // With only the dsn and consent given, for example, analyticsIDs stays empty and one crash
    // reporter start is recorded with "endpoint".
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
        // Consent is stored before the Application exists, so startup already sees this round's
        // value.
        defaults()->setValue(QStringLiteral("TandrilAllowsAnonymousUsageData"), c.consent);
        // The recorders belong to the fixture and are shared by the rounds, so starts left from
        // the previous case would be counted again.
        analyticsIDs.clear();
        crashes->started.clear();
        blockedStore();
        Application application(services(c.secrets));
        application.start();
        EXPECT_EQ(!analyticsIDs.empty(), c.analytics);
        if (c.analytics) {
            EXPECT_EQ(analyticsIDs, std::vector<std::string>{"app"});
        }
        // This has to be fatal, since front() on an empty list below would be undefined.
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
    // Closing takes effect through the event loop, and `about` must not be used after this point.
    // The reopened window is checked only for being there, because a new one could reuse the old
    // address.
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
    // Connected before the first show, so that the first appearance is counted too. The store
    // stays blocked throughout, so the signal does not depend on a loaded workspace.
    QObject::connect(&application, &Application::mainContentAppeared, [&] { ++appeared; });
    application.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(application.mainWindow()));
    EXPECT_EQ(appeared, 1);
    application.mainWindow()->hide();
    application.showMainWindow();
    EXPECT_EQ(appeared, 2);
}
