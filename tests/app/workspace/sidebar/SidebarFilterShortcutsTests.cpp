/*
 * Sends key presses to text fields and to the sidebar's outline, and checks whether the key edits
 * text or runs a menu command. The first half uses a small window whose commands append their
 * names to a list, so a test can compare what ran with what the field now holds. The second half
 * starts the whole application over a git repository and watches for the deletion alert instead.
 * Both need an active window and a settled focus before a key is sent. Their steps build on one
 * another: text, selection and enabled state carry over from step to step.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/shell/TandrilCommands.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/commands/EditableCommandLibraryRow.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "core/store/WorkspaceStateStore.h"
#include "secrets/Configuration.h"
#include "support/GitTestRepository.h"
#include "app/ui/TextEditingKeys.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace tandril {
namespace {

// A window with the application's menus and the sidebar, whose menu actions record what they
// are asked to do, as the workspace window's do.
struct ShortcutWindow {
    // Declaration order matters here: commands is built from the window's menu bar and the hub, so
    // both must come before it. On the way out the window goes before the model, and takes the
    // sidebar that reads the model with it.
    WorkspaceSidebarModel model;
    FocusedWorkspaceCommandActions hub;
    QMainWindow window;
    TandrilCommands commands{window.menuBar(), hub, {}, &window};
    // A plain pointer, because setCentralWidget in the constructor hands the sidebar to the
    // window, which deletes it.
    WorkspaceSidebarView* sidebar = new WorkspaceSidebarView(model);
    std::vector<std::string> calls;

    ShortcutWindow()
    {
        window.setCentralWidget(sidebar);
        new TextEditingKeyGuard(&window); // as the workspace window has
        publish(true);
        window.resize(400, 500);
        window.show();
        window.activateWindow();
    }
    // The published actions capture this and write to calls, so they are withdrawn while the hub,
    // the window and the list still exist.
    ~ShortcutWindow() { hub.withdraw(&window); }

    // Publishes a full set of actions for this window. A test calls it again with false to turn
    // the selection-dependent commands off while their callbacks stay set, so a command that still
    // ran would show up in calls.
    void publish(bool repositorySelected)
    {
        WorkspaceCommandActions actions;
        // The returned callback keeps just the pointer to the name. That holds after publish
        // returns because the names passed in are string literals.
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        actions.addRepository = record("addRepository");
        actions.newWorktree = record("newWorktree");
        actions.newWorktreeFromBranch = record("newWorktreeFromBranch");
        actions.refresh = record("refresh");
        actions.launchWorkspace = record("launchWorkspace");
        actions.showRepositoryInfo = record("showRepositoryInfo");
        actions.configureRepositoryCommands = record("configureRepositoryCommands");
        actions.deleteWorktree = record("deleteWorktree");
        actions.focusFilter = record("focusFilter");
        actions.canTargetRepository = actions.canCreateWorktree = actions.canRefreshRepositories = repositorySelected;
        actions.hasSelection = actions.canLaunchWorkspace = actions.canDeleteWorktree = repositorySelected;
        hub.publish(&window, std::move(actions));
    }
    QLineEdit& field() { return *sidebar->filterField().lineEdit(); }
};

TEST(SidebarFilterFieldTest, TheApplicationsShortcutsReachTheWindowFromTheFilter)
{
    ShortcutWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // The focus may arrive through the event loop, so the test pumps until the field has it; keys
    // sent earlier could be judged against the wrong focus.
    w.sidebar->setFilterFocused(true);
    ASSERT_TRUE(testing::sidebarPumpUntil([&] { return w.field().hasFocus(); }));
    QTest::keyClicks(&w.field(), "ab");
    EXPECT_EQ(w.model.filter(), "ab");

    // Ctrl+E stands in this table although it is also an editing key of the field: with its menu
    // item enabled the command wins. The last part of the test presses it again with the item
    // disabled.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* call;
    } cases[] = {
        {Qt::Key_E, Qt::ControlModifier, "configureRepositoryCommands"},
        {Qt::Key_N, Qt::ControlModifier, "newWorktree"},
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, "newWorktreeFromBranch"},
        {Qt::Key_R, Qt::ControlModifier, "refresh"},
        {Qt::Key_I, Qt::ControlModifier, "showRepositoryInfo"},
        {Qt::Key_O, Qt::ControlModifier, "addRepository"},
        {Qt::Key_F, Qt::ControlModifier, "focusFilter"},
        {Qt::Key_Return, Qt::ControlModifier, "launchWorkspace"},
    };
    for (const auto& c : cases) {
        // Emptying the list first makes the comparison exact: a key that ran nothing, ran a second
        // command or ran its own command twice fails.
        w.calls.clear();
        QTest::keyClick(&w.field(), c.key, c.modifiers);
        EXPECT_EQ(w.calls, std::vector<std::string>{c.call}) << c.call;
    }
    // The eight shortcuts must leave the typed text as it was, so neither a stray letter nor a
    // deletion slipped through to the field.
    EXPECT_EQ(w.field().text(), "ab");

    // The standard editing keys stay in the field, even where a window shortcut has them:
    // Ctrl+Backspace deletes the word before the cursor instead of the selected worktree.
    int windowShortcuts = 0;
    // A competing Ctrl+A in the window's own menu. If it won, the counter would rise and the field
    // would have no selected text.
    QAction* everything = w.window.menuBar()->addMenu("Test")->addAction("Everything");
    everything->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    everything->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(everything, &QAction::triggered, [&] { ++windowShortcuts; });
    // The field now holds "ab cd". Ctrl+Backspace takes "cd" and leaves the space, hence the
    // expected "ab " with its trailing blank, in the field and in the model's filter alike.
    QTest::keyClicks(&w.field(), " cd");
    w.calls.clear();
    QTest::keyClick(&w.field(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(w.field().text(), "ab ");
    EXPECT_EQ(w.model.filter(), "ab ");
    QTest::keyClick(&w.field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.field().selectedText(), "ab ");
    EXPECT_EQ(windowShortcuts, 0);
    EXPECT_TRUE(w.calls.empty());

    // A disabled item leaves its key to the field (Ctrl+E moves to the end), and typing stays typing.
    w.publish(false);
    // Ctrl+A above left the whole text selected. Without End, typing "c" would replace it and the
    // filter would end as "c" instead of "ab c".
    QTest::keyClick(&w.field(), Qt::Key_End);
    QTest::keyClick(&w.field(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClicks(&w.field(), "c");
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(w.model.filter(), "ab c");
}

} // namespace
} // namespace tandril

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

// The application's main window over a real repository with a linked worktree.
struct MainWindowKeys : testing::ShellFixture {
    testing::GitSandbox sandbox;
    testing::FakeUpdaters updaters;
    // This initializer and the next call the sandbox, so the sandbox has to be declared above
    // them. The feature path is just a name until the constructor has git create the worktree
    // there.
    std::string main = sandbox.makeRepository("repo");
    std::string feature = sandbox.path("worktrees/feature");

    MainWindowKeys()
    {
        sandbox.git(main, {"worktree", "add", "-b", "feature", feature});
        auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
        // The factory ignores its argument and hands out the one captured store, so whoever asks
        // during the test shares the same state. It is set before a test body creates its
        // Application.
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
    }
    Application::Services services() { return testing::sandboxApplicationServices(sandbox, updaters); }
    // The key as the user presses it: to whatever has the focus in the active window.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }
};

TEST_F(MainWindowKeys, TextFieldsKeepTheirEditingKeysAndTheWindowsShortcutFiresElsewhere)
{
    Application application(services());
    application.start();
    WorkspaceView* view = testing::shownWorkspace(application);
    ASSERT_TRUE(view);
    ASSERT_TRUE(testing::importFolder(*view, main));
    MainWindow* window = application.mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The linked worktree selected with a click on its row.
    SidebarOutlineView& outline = view->sidebar()->outline();
    // Row identifiers are compared by path, so symbolic links in the sandbox's folder are resolved
    // first. canonical throws if the folder does not exist, which the fixture's constructor rules
    // out.
    const auto row = SidebarContentID::worktree(std::filesystem::canonical(feature).string());
    ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().indexFor(row).isValid(); }));
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.visualRect(outline.outlineModel().indexFor(row)).center());
    // Waits until the click has come back as the sidebar's input. Without a selected linked
    // worktree the deletion shortcut would have nothing to ask about, and the checks for no alert
    // would prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return view->sidebar()->inputs().selection.worktreeID == row.path; }));
    // Gives a late alert 50 ms to appear before looking, then checks both the dialog and the
    // pending deletion behind it.
    auto noAlert = [&] {
        pumpFor(50ms);
        return view->deletionAlert() == nullptr && !view->presentation().worktreePendingDeletion();
    };

    // In the filter field, clicked into: Ctrl+Backspace deletes the word before the cursor.
    QLineEdit& filter = *view->sidebar()->filterField().lineEdit();
    QTest::mouseClick(&filter, Qt::LeftButton, {}, filter.rect().center());
    ASSERT_TRUE(filter.hasFocus());
    QTest::keyClicks(&filter, "fea ture");
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(filter.text(), "fea ");
    EXPECT_TRUE(noAlert());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(filter.text(), "fea ture");
    // From the start of "fea ture", Ctrl+Delete removes "fea " with its space, leaving "ture".
    press(Qt::Key_Home);
    press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(filter.text(), "ture");
    EXPECT_TRUE(noAlert());
    // Emptying the filter also prepares the last part, which clicks the worktree's row again and
    // needs it listed. The selection has to outlast all this filtering.
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    EXPECT_EQ(view->sidebar()->inputs().selection.worktreeID, row.path);
    EXPECT_TRUE(filter.text().isEmpty());

    // The same in another field of the window: a saved command's name, in edit mode.
    view->addCommand();
    view->activity().setEditingCommands(true);
    EditableCommandLibraryRow* command = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        // The row has no meta-object of its own: found by its name.
        command = dynamic_cast<EditableCommandLibraryRow*>(
            view->findChild<QFrame*>(QStringLiteral("EditableCommandLibraryRow")));
        return command != nullptr && command->isVisible();
    }));
    QLineEdit& name = *command->nameField();
    QTest::mouseClick(&name, Qt::LeftButton, {}, name.rect().center());
    ASSERT_TRUE(name.hasFocus());
    press(Qt::Key_End);
    QTest::keyClicks(&name, " check");
    // The new command may already have a name, so the expected text is worked out from what the
    // field holds: the last five letters go and the space before them stays.
    const QString typed = name.text();
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(name.text(), typed.left(typed.size() - QStringLiteral("check").size()));
    EXPECT_TRUE(noAlert());
    view->activity().setEditingCommands(false);

    // With the focus on the outline (no text field), the window's shortcut asks to delete.
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.visualRect(outline.outlineModel().indexFor(row)).center());
    ASSERT_TRUE(outline.hasFocus());
    press(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return view->deletionAlert() != nullptr; }));
    // Rejecting the alert declines the deletion. The wait after it lets the pending state clear
    // before the application is torn down.
    view->deletionAlert()->reject();
    ASSERT_TRUE(pumpUntil([&] { return !view->presentation().worktreePendingDeletion(); }));
}

} // namespace
} // namespace tandril
