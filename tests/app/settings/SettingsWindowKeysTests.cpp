// Keys pressed in the settings window right after a click on a button that the click makes busy:
// they reach no stored field the user never clicked into.

#include "../workspace/KeysToTheFront.h"
#include "app/settings/FakeFolderPicker.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/settings/terminal/TerminalSettingsModel.h"
#include "app/settings/terminal/TerminalSettingsPane.h"
#include "app/shell/AboutView.h"
#include "app/settings/tools/ToolEditorView.h"
#include "app/settings/tools/ToolSettingsModel.h"
#include "app/settings/tools/ToolSettingsPane.h"
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace tandril {
namespace {

using testing::pumpUntil;

// The settings window over the workspace's stored values (a real state file), with a tool search
// that runs until the test lets it end.
struct SettingsWindowKeys : ::testing::Test {
    testing::WorkspaceValues values;
    std::shared_ptr<testing::FakeFolderPicker> folders = std::make_shared<testing::FakeFolderPicker>();
    std::shared_ptr<SharedValue> searchPaths = SharedValue::forKey(
        std::make_shared<InMemoryKey<std::vector<AgentWorktreeSearchPath>>>(QStringLiteral("settings-keys-search-paths"),
                                                                             std::vector<AgentWorktreeSearchPath>{}));
    std::shared_ptr<std::atomic<bool>> searchMayEnd = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TandrilSettingsView> window;

    ~SettingsWindowKeys() override
    {
        *searchMayEnd = true; // a failed check must not leave a search waiting
        window.reset();
    }

    TandrilSettingsView::Services services()
    {
        TandrilSettingsView::Services services;
        services.general.workspaceState = values.state;
        services.general.preferences = values.preferences;
        services.general.folders = folders;
        services.general.homePath = "/home/ada";
        services.worktrees = {values.organization, searchPaths, folders};
        services.tools = [this](QWidget* owner) {
            ToolSettingsModel::Services tools;
            tools.discoverTools = [mayEnd = searchMayEnd](const TerminalSettings&, const std::string&) {
                while (!*mayEnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return std::vector<ToolDiscoveryResult>{};
            };
            tools.applicationIdentifier = [](const std::string&) { return std::optional<std::string>(); };
            tools.applicationName = [](const std::string&) { return std::optional<std::string>(); };
            return new ToolSettingsPane(new ToolSettingsModel(values.state, values.preferences, tools, owner));
        };
        services.terminal = [this](QWidget* owner) {
            TerminalSettingsModel::Services terminal;
            terminal.isApplicationInstalled = [](ChatTerminalApplication) { return true; };
            terminal.effectiveEnvironment = [](const TerminalSettings& settings) { return settings.environment({}); };
            terminal.discardCachedEnvironments = [] {};
            return new TerminalSettingsPane(new TerminalSettingsModel(values.preferences, terminal, owner));
        };
        return services;
    }

    // The window in front, on the pane whose tab the user clicked.
    QWidget* open(TandrilSettingsPane pane)
    {
        window = std::make_unique<TandrilSettingsView>(services());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTabBar* tabs = window->tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(static_cast<int>(pane)).center());
        EXPECT_TRUE(pumpUntil([&] { return window->pane(pane)->isVisible(); }));
        return window->pane(pane);
    }

    static void type(const QString& keys) { tandril::testing::typeToTheFront(keys); }
    // What is stored, read afresh from the settings file: the workspace preferences, and every
    // other setting as its text.
    WorkspacePreferences storedPreferences() const
    {
        finishStorageWrites();
        return std::any_cast<WorkspacePreferences>(sharedWorkspacePreferencesKey(values.store->legacyFileURL())->load());
    }
    std::map<QString, QString> otherStoredSettings() const
    {
        finishStorageWrites();
        const QString preferencesKey = workspacePreferencesDefaultsKey(values.store->legacyFileURL());
        std::map<QString, QString> stored;
        const auto settings = UserDefaults::open();
        for (const QString& key : settings->allKeys()) {
            if (key != preferencesKey) stored[key] = settings->value(key).toString();
        }
        return stored;
    }
    static std::string focusName() { return tandril::testing::focusDescription(); }
};

// The Search button is disabled while its search runs. Disabled under the focus (clicked, or Space
// on it), it used to hand the focus to the path field below it, all selected, and the next keys
// replaced the tool's stored path.
TEST_F(SettingsWindowKeys, KeysPressedRightAfterSearchingForAToolChangeNoStoredTool)
{
    WorkspaceTool agent;
    agent.id = Uuid::random();
    agent.name = "Agent";
    agent.commandName = "agent";
    agent.executablePath = "/usr/bin/agent";
    agent.launchStyle = WorkspaceTool::LaunchStyle::executable;
    values.state->withLock([&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).tools = {agent}; });
    finishStorageWrites();
    auto* pane = qobject_cast<ToolSettingsPane*>(open(TandrilSettingsPane::tools));
    ASSERT_TRUE(pane && pane->editor());
    ToolEditorView* editor = pane->editor();
    QPushButton* search = editor->searchButton();

    const struct {
        const char* name;
        bool byKeyboard;
    } cases[] = {
        {"Search clicked", false},
        {"Space on a focused Search", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *searchMayEnd = false;
        ASSERT_TRUE(search->isEnabled());
        if (c.byKeyboard) {
            search->setFocus(Qt::TabFocusReason); // as Tab leaves it
            ASSERT_EQ(QApplication::focusWidget(), search);
            type(QStringLiteral(" "));
        } else {
            QTest::mouseClick(search, Qt::LeftButton);
        }
        // At once, then once the window shows the search running.
        type(QStringLiteral("qj x"));
        ASSERT_TRUE(pumpUntil([&] { return editor->model()->isSearching() && !search->isEnabled(); }));
        EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the focus is on " << focusName();
        type(QStringLiteral("qj x"));
        *searchMayEnd = true;
        ASSERT_TRUE(pumpUntil([&] { return !editor->model()->isSearching() && search->isEnabled(); }));
        EXPECT_EQ(editor->executablePathField()->text().toStdString(), agent.executablePath);
        finishStorageWrites();
        const auto stored = values.state->get<WorkspaceDatabaseState>().tools;
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].executablePath, agent.executablePath);
        EXPECT_EQ(stored, std::vector<WorkspaceTool>{agent});
        EXPECT_EQ(values.store->load().tools, std::vector<WorkspaceTool>{agent});
        EXPECT_EQ(pane->editor(), editor);
    }
}

// A Reset is disabled by its own click once the value it resets is back to the default. Disabled
// under the focus (clicked, or Space on it), it used to hand the focus to the next control of the
// pane: on General the "Standard" dock icon choice, on Terminal the login-shell toggle. The next
// Space chose that icon or turned the login shell's environment off, and both are stored.
TEST_F(SettingsWindowKeys, KeysPressedRightAfterAResetChangeNoOtherStoredSetting)
{
    const struct {
        const char* name;
        TandrilSettingsPane pane;
        bool byKeyboard;
    } cases[] = {
        {"General, the worktree location's Reset clicked", TandrilSettingsPane::general, false},
        {"General, Space on the worktree location's Reset", TandrilSettingsPane::general, true},
        {"Terminal, the shell path's Reset clicked", TandrilSettingsPane::terminal, false},
        {"Terminal, Space on the shell path's Reset", TandrilSettingsPane::terminal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool general = c.pane == TandrilSettingsPane::general;
        {
            auto defaults = UserDefaults::open();
            defaults->setValue(QLatin1String(AboutView::dockIconAppearanceKey), QStringLiteral("treeStump"));
            defaults->sync();
        }
        values.preferences->withLock([&](std::any& value) {
            auto& preferences = std::any_cast<WorkspacePreferences&>(value);
            preferences = WorkspacePreferences{};
            if (general) {
                preferences.worktreesRootPath = "/srv/trees";
                preferences.worktreePathTemplate = "{repo}-trees";
            } else {
                preferences.terminalSettings.shellPath = "/bin/bash";
            }
        });
        ASSERT_TRUE(storedPreferences().terminalSettings.loadsLoginShellEnvironment);
        const WorkspacePreferences expected; // both Resets give the defaults back
        const auto settingsBefore = otherStoredSettings();
        QWidget* pane = open(c.pane);
        QPushButton* reset = general ? qobject_cast<GeneralSettingsView*>(pane)->resetButton()
                                     : qobject_cast<TerminalSettingsPane*>(pane)->resetShellPathButton();
        ASSERT_TRUE(reset);
        ASSERT_TRUE(pumpUntil([&] { return reset->isEnabled(); }));

        if (c.byKeyboard) {
            reset->setFocus(Qt::TabFocusReason); // as Tab leaves it
            ASSERT_EQ(QApplication::focusWidget(), reset);
            type(QStringLiteral(" "));
        } else {
            QTest::mouseClick(reset, Qt::LeftButton);
        }
        // Nothing but the reset value is stored, after keys at once and again once the pane shows
        // the value reset (two Spaces on one toggle would undo each other).
        auto expectNothingElseStored = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(storedPreferences(), expected);
            EXPECT_EQ(otherStoredSettings(), settingsBefore);
            EXPECT_EQ(AboutView::storedDockIcon(), DockIconAppearance::treeStump);
            EXPECT_EQ(values.preferences->get<WorkspacePreferences>(), expected);
            if (!general) {
                EXPECT_TRUE(qobject_cast<TerminalSettingsPane*>(pane)->loginShellToggle()->isChecked());
            }
        };
        type(QStringLiteral(" q"));
        expectNothingElseStored("keys at once");
        ASSERT_TRUE(pumpUntil([&] { return !reset->isEnabled(); }));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(!focused || focused == reset) << "the focus is on " << focusName();
        type(QStringLiteral(" q"));
        expectNothingElseStored("keys after the render");
        EXPECT_TRUE(window->isVisible());
    }
}

} // namespace
} // namespace tandril
