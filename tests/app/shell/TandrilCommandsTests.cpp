/*
 * Checks that the command menus follow the value a window publishes in the
 * FocusedWorkspaceCommandActions hub. That value carries callbacks, flags and names;
 * TandrilCommands turns the flags and names into enabled states and titles, and a chosen item
 * calls the callback of the value current at that moment. The fixture publishes under its own
 * address and records the callbacks in `calls`. Withdrawing the value returns the menus to their
 * state without a window. Support and dock items go through hooks instead, so they also work when
 * nothing is published.
 */
#include "app/shell/TandrilCommands.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tandril;

namespace {

// The items whose state depends on the published value. enabledItems() looks at no others, so a
// new item of this kind must be added here before the case table can notice it.
const std::vector<std::string> valueItems = {
    "repositoryAddMenuItem",   "worktreeNewMenuItem",        "worktreeNewFromBranchMenuItem",
    "finderRevealAction",      "pathCopyAction",             "repositoryShowInfoAction",
    "commandsConfigureMenuItem", "repositoryRemoveMenuItem", "workspaceLaunchAction",
    "worktreesRefreshAction",  "worktreeRevealFinderAction", "worktreeOpenTerminalAction",
    "worktreeHideAction",      "worktreePinAction",          "worktreeDeleteMenuItem",
    "inspectorShowAction",     "worktreeFilterAction",       "toolsConfigureMenuItem",
};

// `hub` and `bar` are declared before `commands`, so they are still alive when `commands` is
// destroyed. The hooks capture `this` and read the fixture's members whenever they are called.
struct CommandsTest : ::testing::Test {
    FocusedWorkspaceCommandActions hub;
    QMenuBar bar;
    std::vector<std::string> calls;
    int supportRequests = 0;
    WorkspaceSupportDiagnostics supportSent;
    bool failures = false;
    std::unique_ptr<TandrilCommands> commands;

    CommandsTest()
    {
        TandrilCommands::Hooks hooks;
        hooks.contactSupport = [this](const WorkspaceSupportDiagnostics& d) {
            ++supportRequests;
            supportSent = d;
        };
        hooks.hasDockFailures = [this] { return failures; };
        hooks.clearDockFailures = [this] { failures = false; };
        commands = std::make_unique<TandrilCommands>(&bar, hub, hooks);
    }

    // A value whose every action records its name.
    WorkspaceCommandActions recording()
    {
        // Only callbacks are filled in. The flags keep their defaults, so a test must set the ones
        // it needs before the matching items are enabled.
        WorkspaceCommandActions a;
        // The outer lambda takes the name and returns the callback, which keeps the pointer by
        // value; the string literals live for the whole program.
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        a.addRepository = record("addRepository");
        a.newWorktree = record("newWorktree");
        a.newWorktreeFromBranch = record("newWorktreeFromBranch");
        a.refresh = record("refresh");
        a.launchWorkspace = record("launchWorkspace");
        a.revealRepository = record("revealRepository");
        a.copyRepositoryPath = record("copyRepositoryPath");
        a.showRepositoryInfo = record("showRepositoryInfo");
        a.configureRepositoryCommands = record("configureRepositoryCommands");
        // The id goes into the record, so a test can tell which worktree was asked for.
        a.switchToWorktree = [this](const std::string& id) { calls.push_back("switch:" + id); };
        a.revealWorktree = record("revealWorktree");
        a.openWorktreeInTerminal = record("openWorktreeInTerminal");
        a.hideWorktree = record("hideWorktree");
        a.togglePin = record("togglePin");
        a.deleteWorktree = record("deleteWorktree");
        a.removeRepository = record("removeRepository");
        a.toggleInspector = record("toggleInspector");
        a.focusFilter = record("focusFilter");
        a.openTools = record("openTools");
        return a;
    }

    // A set makes the comparison independent of menu order, and a failure prints the keys that
    // differ.
    std::set<std::string> enabledItems() const
    {
        std::set<std::string> enabled;
        for (const auto& key : valueItems) {
            if (commands->action(key)->isEnabled()) enabled.insert(key);
        }
        return enabled;
    }
};

TEST_F(CommandsTest, EnabledItemsFollowTheFrontWindow)
{
    struct Case {
        const char* name;
        // The function changes a fresh recording() value before it is published, so flags do not
        // carry over from one case to the next.
        std::optional<std::function<void(WorkspaceCommandActions&)>> state; // none: no main window
        std::set<std::string> enabled;
    };
    // These need a published value but none of its flags.
    const std::set<std::string> always = {"repositoryAddMenuItem", "worktreeFilterAction", "toolsConfigureMenuItem"};
    // Takes its argument by value, so adding to it leaves sets such as `repository` unchanged.
    auto with = [&](std::set<std::string> more) {
        more.insert(always.begin(), always.end());
        return more;
    };
    // What the four flags in repositoryFlags enable together. The last case shows that
    // canCreateWorktree alone accounts for the two New Worktree items.
    const std::set<std::string> repository = {"worktreeNewMenuItem",
                                              "worktreeNewFromBranchMenuItem",
                                              "finderRevealAction",
                                              "pathCopyAction",
                                              "repositoryShowInfoAction",
                                              "commandsConfigureMenuItem",
                                              "repositoryRemoveMenuItem",
                                              "worktreesRefreshAction",
                                              "inspectorShowAction"};
    auto repositoryFlags = [](WorkspaceCommandActions& a) {
        a.canTargetRepository = a.canCreateWorktree = a.canRefreshRepositories = a.canToggleInspector = true;
    };
    // Builds on the repository set: 3 items that are always on, 9 for the repository and 4 for the
    // worktree make 16 for the primary worktree. The two extras of a linked worktree bring that to
    // 18, the whole of valueItems.
    auto worktree = [&](std::set<std::string> extra) {
        std::set<std::string> items = with(repository);
        items.insert({"workspaceLaunchAction", "worktreeRevealFinderAction", "worktreeOpenTerminalAction",
                      "worktreeHideAction"});
        items.insert(extra.begin(), extra.end());
        return items;
    };
    const std::vector<Case> cases = {
        {"no main window", std::nullopt, {}},
        {"nothing selected", [](WorkspaceCommandActions&) {}, with({})},
        {"repository only", repositoryFlags, with(repository)},
        {"primary worktree",
         [&](WorkspaceCommandActions& a) {
             repositoryFlags(a);
             a.hasSelection = a.canLaunchWorkspace = true;
         },
         worktree({})},
        {"linked worktree",
         [&](WorkspaceCommandActions& a) {
             repositoryFlags(a);
             // canDeleteWorktree is the only flag added to the primary case, so it governs Pin as
             // well as Delete.
             a.hasSelection = a.canLaunchWorkspace = a.canDeleteWorktree = true;
         },
         worktree({"worktreePinAction", "worktreeDeleteMenuItem"})},
        {"create without a target repository",
         [](WorkspaceCommandActions& a) { a.canCreateWorktree = true; },
         with({"worktreeNewMenuItem", "worktreeNewFromBranchMenuItem"})},
    };
    // The cases share one hub and one set of menus, so their order also tests switching off: the
    // last case must go from 18 enabled items down to 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.state) {
            WorkspaceCommandActions actions = recording();
            (*c.state)(actions);
            // Publishing again under the same address replaces the previous value, so no
            // withdrawal is needed between cases.
            hub.publish(this, std::move(actions));
        } else {
            // As the first case, this withdraws before anything was published, which must leave
            // the items disabled.
            hub.withdraw(this);
        }
        EXPECT_EQ(enabledItems(), c.enabled);
    }
}

TEST_F(CommandsTest, ShortcutsMapCommandToControlAndOptionToAlt)
{
    // An empty string means that the item has no shortcut.
    const std::map<std::string, QString> shortcuts = {
        {"repositoryAddMenuItem", "Ctrl+O"},
        {"worktreeNewMenuItem", "Ctrl+N"},
        {"worktreeNewFromBranchMenuItem", "Ctrl+Shift+N"},
        {"finderRevealAction", "Ctrl+Shift+R"},
        {"pathCopyAction", "Ctrl+Alt+C"},
        {"repositoryShowInfoAction", "Ctrl+I"},
        {"commandsConfigureMenuItem", "Ctrl+E"},
        {"repositoryRemoveMenuItem", ""},
        {"workspaceLaunchAction", "Ctrl+Return"},
        {"worktreesRefreshAction", "Ctrl+R"},
        {"worktreeRevealFinderAction", ""},
        {"worktreeOpenTerminalAction", "Ctrl+Shift+T"},
        {"worktreeHideAction", ""},
        {"worktreePinAction", "Ctrl+Alt+P"},
        {"worktreeDeleteMenuItem", "Ctrl+Backspace"},
        {"inspectorShowAction", "Ctrl+Alt+I"},
        {"worktreeFilterAction", "Ctrl+F"},
        {"toolsConfigureMenuItem", ""},
    };
    for (const auto& [key, shortcut] : shortcuts) {
        QAction* action = commands->action(key);
        // Fatal, because the next line dereferences the action.
        ASSERT_TRUE(action) << key;
        // PortableText keeps the key names the same on every platform and in every language.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), shortcut) << key;
    }
}

TEST_F(CommandsTest, TitlesFallBackWithoutAWindowAndFollowTheValue)
{
    // The pointers are fetched once and used throughout, so publishing must update these actions
    // in place rather than replace them.
    QAction* remove = commands->action("repositoryRemoveMenuItem");
    QAction* pin = commands->action("worktreePinAction");
    QAction* inspector = commands->action("inspectorShowAction");
    EXPECT_EQ(remove->text(), "Remove Repository…");
    EXPECT_EQ(pin->text(), "Pin Worktree");
    EXPECT_EQ(inspector->text(), "Show Inspector");

    WorkspaceCommandActions actions = recording();
    // Qt reads a single & in an action's text as the mark of a shortcut letter, so the name must
    // appear as "R&&D" to be displayed as "R&D".
    actions.repositoryName = "R&D";
    actions.isPinned = true;
    actions.inspectorVisible = true;
    // Enables the Pin item; trigger() on a disabled action would do nothing, and no call would be
    // recorded below.
    actions.canDeleteWorktree = true;
    hub.publish(this, actions);
    EXPECT_EQ(remove->text(), "Remove “R&&D” from Workspace…");
    EXPECT_FALSE(remove->isEnabled()); // the name alone enables nothing
    EXPECT_EQ(pin->text(), "Unpin Worktree");
    EXPECT_EQ(inspector->text(), "Hide Inspector");
    pin->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"togglePin"});

    hub.withdraw(this);
    EXPECT_EQ(remove->text(), "Remove Repository…");
    EXPECT_EQ(pin->text(), "Pin Worktree");
    EXPECT_EQ(inspector->text(), "Show Inspector");
}

TEST_F(CommandsTest, ChoosingCallsTheValueOfThatMoment)
{
    // Its callback would record plain "refresh", so the call recorded below shows which of the two
    // values was used.
    WorkspaceCommandActions first = recording();
    first.canRefreshRepositories = true;
    hub.publish(this, first);
    QAction* refresh = commands->action("worktreesRefreshAction");
    WorkspaceCommandActions second;
    second.refresh = [this] { calls.push_back("second refresh"); };
    second.canRefreshRepositories = true;
    hub.publish(this, second);
    refresh->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"second refresh"});
    // Gone between building and choosing: nothing happens.
    hub.withdraw(this);
    refresh->activate(QAction::Trigger);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CommandsTest, SwitchSubmenuOffersTenWorktreesWithDigitShortcuts)
{
    // With no worktrees to offer, the entry that opens the submenu is disabled too.
    EXPECT_FALSE(commands->switchMenu()->menuAction()->isEnabled());
    std::vector<WorktreeSnapshot> worktrees;
    worktrees.emplace_back("/repo", "main", std::nullopt, GitStatus{}, true);
    // Eleven linked worktrees and the main one make twelve, two more than the submenu offers, so
    // feature-10 and feature-11 are left out.
    for (int i = 1; i < 12; ++i) {
        worktrees.emplace_back("/trees/feature-" + std::to_string(i) + "/", "feature", std::nullopt, GitStatus{}, false);
    }
    WorkspaceCommandActions actions = recording();
    // The second argument names the selected worktree by its id, trailing slash included, which
    // puts the check mark on entry 2.
    actions.repositorySwitchItems = RepositorySwitchItem::items(worktrees, std::string("/trees/feature-2/"));
    hub.publish(this, actions);

    QList<QAction*> items = commands->switchMenu()->actions();
    ASSERT_EQ(items.size(), 10);
    EXPECT_TRUE(commands->switchMenu()->menuAction()->isEnabled());
    for (int i = 0; i < 10; ++i) {
        // Digits follow the position: Ctrl+0 for the main worktree, Ctrl+1 for feature-1, up to
        // Ctrl+9 for feature-9. The sum works because Qt numbers the digit keys consecutively.
        EXPECT_EQ(items[i]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + i))) << i;
        EXPECT_EQ(items[i]->isChecked(), i == 2) << i;
    }
    EXPECT_EQ(items[0]->text(), "main (root)");
    // The title is the last folder of the path "/trees/feature-1/", not the "feature" given as the
    // second argument.
    EXPECT_EQ(items[1]->text(), "feature-1");

    items[2]->trigger(); // the checked one
    EXPECT_TRUE(calls.empty());
    // Choosing the selected worktree asks for no switch and must also keep its mark, although
    // triggering a checkable action outside an exclusive group would clear it.
    EXPECT_TRUE(items[2]->isChecked());
    items[3]->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"switch:/trees/feature-3/"});

    // Empties the submenu, so the pointers in `items` must not be used from here on.
    hub.withdraw(this);
    EXPECT_TRUE(commands->switchMenu()->actions().isEmpty());
    EXPECT_FALSE(commands->switchMenu()->menuAction()->isEnabled());
}

TEST_F(CommandsTest, SupportAndDockItemsWorkWithoutAWindow)
{
    QList<QAction*> help = commands->helpMenu()->actions();
    // Support is found as the last item of the Help menu; another item placed after it would be
    // triggered instead.
    QAction* support = help.back();
    support->trigger();
    EXPECT_EQ(supportRequests, 1);
    // Without a published value the hook still receives diagnostics, namely the empty ones.
    EXPECT_EQ(supportSent, WorkspaceSupportDiagnostics::empty());

    WorkspaceCommandActions actions = recording();
    actions.supportDiagnostics.repositoryCount = 3;
    hub.publish(this, actions);
    support->trigger();
    EXPECT_EQ(supportSent.repositoryCount, 3);

    QAction* dock = commands->action("dockClearFailureIndicatorsAction");
    EXPECT_FALSE(dock->isEnabled());
    failures = true;
    // `failures` is a plain bool behind a hook, so its change notifies nobody; refresh() makes the
    // menus ask again.
    commands->refresh();
    EXPECT_TRUE(dock->isEnabled());
    dock->trigger();
    EXPECT_FALSE(failures);
    // No refresh() comes before this check: choosing the item must update its own state after
    // clearing the failures.
    EXPECT_FALSE(dock->isEnabled());
}

} // namespace

// Return and the keypad's Enter both launch, typed into the focused window.
TEST_F(CommandsTest, LaunchAnswersReturnAndTheKeypadEnter)
{
    // Shortcuts need an active window, so this test builds a second set of menus on the bar of a
    // real one. The fixture's own bar is never shown, so its equal shortcuts do not compete.
    QMainWindow window;
    auto* field = new QLineEdit;
    window.setCentralWidget(field);
    TandrilCommands::Hooks hooks;
    // Declared after `window`, so the menus are gone before the window and its menu bar are
    // destroyed.
    TandrilCommands menus(window.menuBar(), hub, hooks);
    WorkspaceCommandActions actions = recording();
    actions.hasSelection = actions.canLaunchWorkspace = true;
    hub.publish(this, std::move(actions));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    // Sent to the line edit that has focus, so the shortcut must work while the user is in a text
    // field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"launchWorkspace"});
    // The keypad's Enter has a key code of its own, so a shortcut on Return alone would not match
    // it. The shortcut table test above cannot show this, because shortcut() returns only the
    // first of an action's shortcuts.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"launchWorkspace", "launchWorkspace"}));
    hub.withdraw(this);
}
