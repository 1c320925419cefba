#include "app/shell/TandrilCommands.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tandril {
namespace {

// A window with the application's menus and the sidebar, whose menu actions record what they
// are asked to do, as the workspace window's do.
struct ShortcutWindow {
    WorkspaceSidebarModel model;
    FocusedWorkspaceCommandActions hub;
    QMainWindow window;
    TandrilCommands commands{window.menuBar(), hub, {}, &window};
    WorkspaceSidebarView* sidebar = new WorkspaceSidebarView(model);
    std::vector<std::string> calls;

    ShortcutWindow()
    {
        window.setCentralWidget(sidebar);
        publish(true);
        window.resize(400, 500);
        window.show();
        window.activateWindow();
    }
    ~ShortcutWindow() { hub.withdraw(&window); }

    void publish(bool repositorySelected)
    {
        WorkspaceCommandActions actions;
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
    w.sidebar->setFilterFocused(true);
    ASSERT_TRUE(testing::sidebarPumpUntil([&] { return w.field().hasFocus(); }));
    QTest::keyClicks(&w.field(), "ab");
    EXPECT_EQ(w.model.filter(), "ab");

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
        {Qt::Key_Backspace, Qt::ControlModifier, "deleteWorktree"},
    };
    for (const auto& c : cases) {
        w.calls.clear();
        QTest::keyClick(&w.field(), c.key, c.modifiers);
        EXPECT_EQ(w.calls, std::vector<std::string>{c.call}) << c.call;
    }
    EXPECT_EQ(w.field().text(), "ab");

    // Ctrl+A stands for the keys a text field takes for itself on every desktop (Ctrl+E is
    // one of them only on some): a window shortcut on such a key wins over the field too.
    int windowShortcuts = 0;
    QAction* everything = w.window.menuBar()->addMenu("Test")->addAction("Everything");
    everything->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    everything->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(everything, &QAction::triggered, [&] { ++windowShortcuts; });
    QTest::keyClick(&w.field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts, 1);
    EXPECT_FALSE(w.field().hasSelectedText());

    // A disabled item leaves its key to the field, and typing stays typing.
    everything->setEnabled(false);
    QTest::keyClick(&w.field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts, 1);
    EXPECT_EQ(w.field().selectedText(), "ab");
    w.publish(false);
    w.calls.clear();
    QTest::keyClick(&w.field(), Qt::Key_End);
    QTest::keyClick(&w.field(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClicks(&w.field(), "c");
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(w.model.filter(), "abc");
}

} // namespace
} // namespace tandril
