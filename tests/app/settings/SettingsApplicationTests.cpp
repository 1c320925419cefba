/*
 * Runs a whole Application with test services to check what only shows once its parts are
 * connected: a settings request opens or switches the settings window, and the main window's menus
 * follow the published command actions. The fixture registers its state store first, then builds
 * and starts the application, and destroys it before the values it uses.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/settings/SettingsTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/store/WorkspaceStateStore.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <functional>

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

// The application with nothing that leaves the machine, its state file in the temporary folder.
struct SettingsApplicationTest : SettingsFixture {
    std::unique_ptr<Application> application;

    SettingsApplicationTest()
    {
        // One store serves every request, whatever string the factory is given. It has to be
        // registered before the Application is built, so that construction and start-up find it.
        auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt,
                                                           nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        Application::Services services;
        services.makeUpdater = [](UpdaterDelegate&) { return nullptr; };
        services.makeLiveServices = [] { return testLiveServices(); };
        // Captures the fixture, which is why the destructor resets the application first.
        services.makeSettings = [this] { return windowServices(); };
        application = std::make_unique<Application>(services);
        application->start();
    }
    ~SettingsApplicationTest() override { application.reset(); }

    // Searches the menu bar depth first, submenus included, and returns the first item whose text
    // matches exactly, or null.
    QAction* menuItem(const QString& text) const
    {
        // What the menus show, whoever owns the items (the application's own are shared).
        std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
            for (QAction* action : actions) {
                if (action->text() == text) return action;
                if (action->menu()) {
                    if (QAction* found = find(action->menu()->actions())) return found;
                }
            }
            return nullptr;
        };
        return find(application->mainWindow()->menuBar()->actions());
    }
};

TEST_F(SettingsApplicationTest, ARequestFromAnywhereOpensTheWindowOnThatPane)
{
    // The window is created by the first request, not at start-up.
    EXPECT_FALSE(application->settingsWindow());
    TandrilSettingsView::requestAndOpen(TandrilSettingsPane::worktrees);
    ASSERT_TRUE(application->settingsWindow());
    settle();
    EXPECT_EQ(application->settingsWindow()->selectedPane(), TandrilSettingsPane::worktrees);
    // Already open: the next request switches it.
    TandrilSettingsView::requestAndOpen(TandrilSettingsPane::accounts);
    // Checked without processing events, so the switch has to happen within the request itself.
    EXPECT_EQ(application->settingsWindow()->selectedPane(), TandrilSettingsPane::accounts);
}

TEST_F(SettingsApplicationTest, MainWindowMenusFollowTheApplicationsCommandActions)
{
    application->showMainWindow();
    QAction* create = menuItem(QStringLiteral("New Worktree…"));
    ASSERT_TRUE(create);
    EXPECT_FALSE(create->isEnabled());
    int created = 0;
    WorkspaceCommandActions actions;
    actions.canCreateWorktree = true;
    actions.newWorktree = [&] { ++created; };
    // The fixture's address identifies the publisher, and withdraw() below has to pass the same
    // one. The menu item is checked right after each call, with no events processed in between.
    application->commandActions().publish(this, actions);
    EXPECT_TRUE(create->isEnabled());
    create->trigger();
    EXPECT_EQ(created, 1);
    application->commandActions().withdraw(this);
    EXPECT_FALSE(create->isEnabled());
    EXPECT_TRUE(menuItem(QStringLiteral("Contact Support…")));
    // The Dock's job menu stands in the menu bar too, for desktops without a tray.
    const auto menus = application->mainWindow()->menuBar()->actions();
    ASSERT_GE(menus.size(), 2);
    // Counted from the end, so menus added at the front do not matter; the size check above keeps
    // the index valid.
    EXPECT_EQ(menus.at(menus.size() - 2)->text(), QStringLiteral("Jobs"));
    EXPECT_EQ(menus.last()->text(), QStringLiteral("Help"));
}

} // namespace
