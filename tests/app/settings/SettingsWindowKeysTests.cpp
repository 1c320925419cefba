// Keys pressed in the settings window right after a click on a button that the click makes busy:
// they reach no stored field the user never clicked into.

#include "app/settings/FakeFolderPicker.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/settings/tools/ToolEditorView.h"
#include "app/settings/tools/ToolSettingsModel.h"
#include "app/settings/tools/ToolSettingsPane.h"
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

    // Keys as the window gets them: to its focus widget, whichever that is.
    static void type(const QString& keys)
    {
        for (QChar key : keys) {
            QWindow* front = QGuiApplication::focusWindow();
            ASSERT_TRUE(front);
            QTest::keyClick(front, key.toLatin1());
        }
    }
    static std::string focusName()
    {
        QWidget* focused = QApplication::focusWidget();
        if (!focused) return "nothing";
        return std::string(focused->metaObject()->className()) + " “" + focused->objectName().toStdString() + "”";
    }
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

} // namespace
} // namespace tandril
