// The Settings and About windows as the keyboard and the menus reach them, the Tandril menu's
// update item under Alt, and the update pill of a build without an update feed.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/settings/WorktreeDefaultsSettingsView.h"
#include "app/shell/AboutView.h"
#include "app/shell/TandrilCommands.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/repositories/StaleWorktreeRulesView.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// Runs the whole application for a test and drives it as a user would, with keys and menu clicks.
// A test calls open() first, since the other helpers need `main`. The helpers that assert return
// void, as gtest's ASSERT macros require.
struct ShellWindows : tandril::testing::ApplicationFixture {
    std::unique_ptr<Application> application;
    // Borrowed from the application, and null until open() has run.
    MainWindow* main = nullptr;

    // The application with its workspace store in the test's folder, its main window in front.
    void open(Application::Services made)
    {
        // One store is shared by the factory's callers whatever string they pass, and it is
        // registered before the Application is made so that the application is built with it in
        // place.
        auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        application = std::make_unique<Application>(std::move(made));
        application->start();
        application->setReachableByAnotherStart(true);
        application->showMainWindow();
        main = application->mainWindow();
        // The workspace content appears only after some turns of the event loop; the tests need it
        // before they use menus or keys.
        ASSERT_TRUE(pumpUntil([&] { return main->content() == MainWindow::Content::workspace; }));
        bringMainForward();
    }
    void bringMainForward() const
    {
        main->activateWindow();
        // The window system grants activation later, so keys sent before this wait could go to
        // another window.
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == main; }));
    }
    // A key as typed into the window in front.
    static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // Falls back to the window itself when no widget in it has the focus, as can happen in a
        // window just opened.
        QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(keyboard);
        QTest::keyClick(keyboard, key, modifiers);
    }
    // Opens the menu titled `title` with a click on the menu bar.
    QMenu* clickMenu(const QString& title) const { return tandril::testing::clickMenuBarMenu(main->menuBar(), title); }
    // Clicks the open menu's item titled `title`.
    static bool clickItem(QMenu* menu, const QString& title) { return tandril::testing::clickMenuItem(menu, title); }
};

} // namespace

// Both windows are destroyed when they close, so a QPointer turning null is the sign of closing
// used throughout. Escape is tried twice in Settings: the first press may close only the open
// list, the second must close the window.
TEST_F(ShellWindows, EscapeAndCtrlWCloseSettingsAndAboutOnceNothingInsideTakesTheKey)
{
    open(services());
    // Settings, Escape: an open list inside takes the first one.
    TandrilSettingsView::requestPane(TandrilSettingsPane::worktrees);
    // The pane was requested before this key opens Settings, so the window comes up on the
    // worktree pane.
    type(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return application->settingsWindow() && QApplication::activeWindow() == application->settingsWindow(); }));
    QPointer<TandrilSettingsView> settings = application->settingsWindow();
    WorktreeDefaultsSettingsView* pane = nullptr;
    // The pane may not exist or be visible yet, so it is looked up again on each turn; the cast
    // gives null until it is there.
    ASSERT_TRUE(pumpUntil([&] {
        pane = qobject_cast<WorktreeDefaultsSettingsView*>(settings->pane(TandrilSettingsPane::worktrees));
        return pane && pane->isVisible();
    }));
    QComboBox* days = pane->rulesView()->inactivityPicker();
    // A disabled picker would not open its list, and the Escape below would then prove nothing.
    ASSERT_TRUE(days->isEnabled());
    QTest::mouseClick(days, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // Sent straight to the popup, because type() aims at the focus widget or the active window and
    // not at an open list.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(settings && settings->isVisible()) << "Escape in the open list closed Settings";
    // Settings must be the active window again, or the next Escape could be typed elsewhere.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == settings; }));
    type(Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !settings; })) << "Escape left Settings open";

    // Ctrl+W closes either window, with the keyboard anywhere in it.
    struct Case {
        const char* name;
        // Returns the opened window, or null when a menu or its item was not found, which fails
        // the check in the loop.
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"Settings",
         [&]() -> QWidget* {
             type(Qt::Key_Comma, Qt::ControlModifier);
             return application->settingsWindow();
         }},
        {"About",
         [&]() -> QWidget* {
             QMenu* menu = clickMenu(QStringLiteral("Tandril"));
             if (!menu || !clickItem(menu, QStringLiteral("About Tandril"))) return nullptr;
             return application->aboutWindow();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu bar and the key that opens Settings are used from the main window, so it has to
        // be in front before each case.
        bringMainForward();
        QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        type(Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(pumpUntil([&] { return !window; })) << "Ctrl+W left it open";
    }
}

TEST_F(ShellWindows, AMinimizedSettingsOrAboutWindowComesBackWhenAskedForAgain)
{
    open(services());
    struct Case {
        const char* name;
        std::function<QWidget*()> window;
        // Takes the fixture as an argument because these lambdas capture nothing.
        std::function<void(ShellWindows&)> ask;
    };
    const Case cases[] = {
        {"Settings with Ctrl+,", [&] { return application->settingsWindow(); },
         [](ShellWindows&) { type(Qt::Key_Comma, Qt::ControlModifier); }},
        {"Settings from Configure Tools…", [&] { return application->settingsWindow(); },
         [](ShellWindows& test) {
             QMenu* menu = test.clickMenu(QStringLiteral("Worktree"));
             ASSERT_TRUE(menu && clickItem(menu, QStringLiteral("Configure Tools…")));
         }},
        {"About from the Tandril menu", [&] { return application->aboutWindow(); },
         [](ShellWindows& test) {
             QMenu* menu = test.clickMenu(QStringLiteral("Tandril"));
             ASSERT_TRUE(menu && clickItem(menu, QStringLiteral("About Tandril")));
         }},
    };
    // Settings stays open after the first case, so the second begins by bringing that window
    // forward from the menu instead of creating one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bringMainForward();
        c.ask(*this);
        QWidget* window = nullptr;
        // The assignment inside the condition keeps the window found on the last turn, for
        // comparison after the second request.
        ASSERT_TRUE(pumpUntil([&] { return (window = c.window()) && QApplication::activeWindow() == window; }));
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());

        bringMainForward();
        c.ask(*this);
        // The same pointer as before: asking again must restore the existing window, not build a
        // second one.
        EXPECT_EQ(c.window(), window) << "one window of each";
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; })) << "it is not in front";
    }
}

// Settings…, the Help items and their keys belong to the application: they work with Settings
// or About in front (and in a sheet), not only in the main window, as Ctrl+Q does.
TEST_F(ShellWindows, TheApplicationsKeysWorkWithSettingsOrAboutInFront)
{
    int helpBooks = 0;
    Application::Services made = services();
    // The hook only counts, so a key press can be checked by the difference it makes to
    // `helpBooks`.
    made.commandHooks = [&helpBooks] {
        TandrilCommands::Hooks hooks;
        hooks.showHelpBook = [&helpBooks] { ++helpBooks; };
        return hooks;
    };
    open(std::move(made));
    struct Case {
        const char* name;
        std::function<QWidget*(ShellWindows&)> open;
    };
    const Case cases[] = {
        // Where the same items also stand in the menus: each key once, not ambiguous.
        {"the main window", [](ShellWindows& test) -> QWidget* { return test.main; }},
        {"Settings",
         [](ShellWindows& test) -> QWidget* {
             type(Qt::Key_Comma, Qt::ControlModifier);
             return test.application->settingsWindow();
         }},
        {"About",
         [](ShellWindows& test) -> QWidget* {
             QMenu* menu = test.clickMenu(QStringLiteral("Tandril"));
             if (!menu || !clickItem(menu, QStringLiteral("About Tandril"))) return nullptr;
             return test.application->aboutWindow();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes what the previous round left open, so that each round starts with the main window
        // alone.
        for (QWidget* window : {static_cast<QWidget*>(application->settingsWindow()),
                                static_cast<QWidget*>(application->aboutWindow())}) {
            if (window) window->close();
        }
        bringMainForward();
        QPointer<QWidget> window = c.open(*this);
        ASSERT_TRUE(window);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_F1, Qt::KeyboardModifiers()},
                                             std::pair{Qt::Key_Question, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
            const int before = helpBooks;
            type(key, modifiers);
            // Exactly one more. A key bound twice is ambiguous to Qt, which then triggers neither
            // action and would leave the count unchanged; a key handled in two places would raise
            // it by two.
            EXPECT_EQ(helpBooks, before + 1) << QKeySequence(key | modifiers).toString().toStdString();
        }
        // Ctrl+, there brings Settings forward, opening it from the others.
        type(Qt::Key_Comma, Qt::ControlModifier);
        // In the Settings round this window is already in front, and the key must leave it there.
        EXPECT_TRUE(pumpUntil([&] {
            return application->settingsWindow() && QApplication::activeWindow() == application->settingsWindow();
        })) << "Ctrl+, did nothing";
    }
}

TEST_F(ShellWindows, AltInTheOpenTandrilMenuShowsTheChannelSwitchInPlace)
{
    // Has to be set before open(), which builds and starts the application.
    updaters.readyAtStart = true;
    open(services());
    QMenu* menu = clickMenu(QStringLiteral("Tandril"));
    ASSERT_TRUE(menu);
    // Found by its place, second in the menu, and kept as a pointer: the same action changes its
    // text in place, so looking it up by title would fail after the switch.
    QAction* item = menu->actions().at(1);
    ASSERT_EQ(item->text(), "Check for Updates…");
    // An open menu holds the keyboard, so the key goes to the active popup, not to the main
    // window.
    QTest::keyPress(QApplication::activePopupWidget(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(menu->isVisible()) << "Alt closed the menu";
    EXPECT_EQ(item->text(), "Switch to Beta Updates");
    QTest::keyRelease(QApplication::activePopupWidget(), Qt::Key_Alt);
    ASSERT_TRUE(menu->isVisible()) << "letting go of Alt closed the menu";
    EXPECT_EQ(item->text(), "Switch to Beta Updates");
    // Clicked without Alt, as a window manager that moves windows on Alt and a click needs.
    ASSERT_TRUE(clickItem(menu, QStringLiteral("Switch to Beta Updates")));
    // Shows that the click acted on the text then displayed, and did not run a check for updates
    // under a changed label.
    EXPECT_EQ(application->updateManager().effectiveChannel(), UpdateChannel::beta);

    // Opened again without Alt, the plain item is back.
    menu = clickMenu(QStringLiteral("Tandril"));
    ASSERT_TRUE(menu);
    // The alternate text lasts for one opening of the menu, and it is reset even though the item
    // was clicked.
    EXPECT_EQ(item->text(), "Check for Updates…");
    // Closes the menu so that no popup is still open when the test ends.
    QTest::keyClick(menu, Qt::Key_Escape);
}

TEST_F(ShellWindows, ABuildWithoutAnUpdateFeedDropsAStoredUpdateAndShowsNoPill)
{
    // Stored by an earlier build that had a feed.
    defaults()->setValue(TandrilUpdateManager::availableUpdateKey,
                         QString::fromStdString(AvailableUpdate{"99.0", "99.0"}.encoded()));
    Application::Services made = services();
    // Default options carry no feed, so the real updater runs here in the state such a build has.
    made.makeUpdater = [](UpdaterDelegate& delegate) {
        return std::make_unique<FeedUpdater>(FeedUpdaterOptions{}, delegate);
    };
    open(std::move(made));
    auto* workspace = qobject_cast<WorkspaceView*>(main->contentWidget());
    ASSERT_TRUE(workspace);
    // Renders now instead of waiting for a scheduled turn, so the pill is judged on current state.
    workspace->renderNow();
    // isVisibleTo() asks whether the pill would show if the workspace did, so a window that is
    // covered or hidden cannot make this pass.
    EXPECT_FALSE(workspace->statusBar()->updatePill()->isVisibleTo(workspace)) << "a pill that can do nothing";
    EXPECT_FALSE(application->updateManager().availableUpdate());
    // The stored value must go as well as the one in memory, or the next start would read it
    // again.
    EXPECT_FALSE(defaults()->contains(QLatin1String(TandrilUpdateManager::availableUpdateKey)));
}
