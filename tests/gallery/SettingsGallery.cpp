/*
 * Registers the settings window once for each of its five panes, and one picture of the program's
 * menus. settingsWindow fills in-memory values, wires them into the window's services and picks
 * the tab; the terminal, tools and accounts panes come from factory functions that the window is
 * given. The menus take another route: a set of actions is published to a hub, the menus built on
 * that hub are grabbed one by one, and the pieces are painted into a single pixmap.
 */
#include "gallery/Gallery.h"

#include "app/accounts/AccountConnectionModel.h"
#include "app/accounts/AccountConnectionView.h"
#include "app/accounts/AccountsSettingsView.h"
#include "app/accounts/HostingAccountsStore.h"
#include "app/accounts/InMemoryHostingTokenStore.h"
#include "app/platform/ResourceLocations.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/settings/terminal/TerminalSettingsModel.h"
#include "app/settings/terminal/TerminalSettingsPane.h"
#include "app/settings/tools/ToolSettingsModel.h"
#include "app/settings/tools/ToolSettingsPane.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/ui/SymbolIcon.h"
#include "core/WorktreeOrganization.h"

#include "app/shell/TandrilCommands.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

namespace tandril::gallery {
namespace {

// The type is deduced from the argument, so a vector of search paths gives a key for exactly that
// vector type. The name is read as Latin-1, which suits the plain ASCII names used here.
template <class T>
std::shared_ptr<SharedValue> memory(const char* name, T value)
{
    return SharedValue::forKey(std::make_shared<InMemoryKey<T>>(QString::fromLatin1(name), std::move(value)));
}

// The settings window over fixture values, with no service that leaves the machine.
std::unique_ptr<QWidget> settingsWindow(Context& context, TandrilSettingsPane pane)
{
    // The application's icon as start-up sets it (an earlier rendering may have replaced it).
    QApplication::setWindowIcon(ResourceLocations::main().windowIcon());
    // State and preferences are filled in completely before they are wrapped as shared values
    // below.
    WorkspaceDatabaseState state;
    state.repositories.emplace_back(Uuid::random(), "tandril", RepositoryLocation{});
    WorkspacePreferences preferences;
    preferences.worktreesRootPath = "/home/dev/.worktrees";
    preferences.worktreePathTemplate = "{repo}/agents";
    // These two pointers are handed to the general pane and to the factories below, so the panes
    // work on the same values rather than on separate copies.
    auto stateValue = memory("gallery-settings-state", state);
    auto preferencesValue = memory("gallery-settings-preferences", preferences);
    std::vector<AgentWorktreeSearchPath> searchPaths{AgentWorktreeSearchPath("/home/dev/.codex/worktrees"),
                                                     AgentWorktreeSearchPath("/home/dev/.claude/worktrees")};
    WorktreeOrganization organization;
    organization.defaults.closed = false;

    TandrilSettingsView::Services services;
    services.general.workspaceState = stateValue;
    services.general.preferences = preferencesValue;
    services.general.homePath = "/home/dev";
    // The program's own resources, as the live window is given them (the tree-stump image).
    services.general.bundle = BundleInfo::main();
    services.worktrees = {memory("gallery-settings-organization", organization),
                          memory("gallery-settings-search-paths", searchPaths), nullptr};
    // Captures the shared pointer by value, because the factory is kept in the services and may be
    // called after the local variables here are gone. The model is given the window, not the pane,
    // as its last argument.
    services.terminal = [preferencesValue](QWidget* window) {
        TerminalSettingsModel::Services terminal;
        // The same canned answers for any machine: one installed terminal, and an environment
        // worked out from the settings with an empty argument.
        terminal.isApplicationInstalled = [](ChatTerminalApplication a) { return a == ChatTerminalApplication::terminal; };
        terminal.effectiveEnvironment = [](const TerminalSettings& s) { return s.environment({}); };
        terminal.discardCachedEnvironments = [] {};
        return new TerminalSettingsPane(new TerminalSettingsModel(preferencesValue, terminal, window));
    };
    services.tools = [stateValue, preferencesValue](QWidget* window) {
        ToolSettingsModel::Services tools;
        // Reports that nothing was discovered, so the pane lists only what the shared state holds.
        tools.discoverTools = [](const TerminalSettings&, const std::string&) { return std::vector<ToolDiscoveryResult>{}; };
        tools.applicationIdentifier = [](const std::string&) { return std::optional<std::string>(); };
        tools.applicationName = [](const std::string&) { return std::optional<std::string>(); };
        tools.toolsAdded = [](const std::vector<WorkspaceTool>&) {};
        return new ToolSettingsPane(new ToolSettingsModel(stateValue, preferencesValue, tools, window));
    };
    // Lies in the rendering's temporary folder, so the account stored below never reaches the
    // accounts file of whoever runs the gallery.
    QString accountsFile = context.path(QStringLiteral("settings-accounts"));
    services.accounts = [accountsFile](QWidget*) -> QWidget* {
        auto accounts = sharedHostingAccounts(hostingAccountsFileURL(accountsFile.toStdString()));
        // Stored before the view is made, so the pane opens with one account in its list instead
        // of its empty state.
        accounts->set(HostingAccounts{
            HostingAccount{Uuid::random(), HostingService::github, "github.com", "octocat", HostingAccount::Method::cli}});
        // Tokens stay in memory, and the last function returns null for every setup, so no
        // connection to a service is prepared.
        return new AccountsSettingsView(accounts, sharedPendingHostingAccountSetup(),
                                        std::make_shared<InMemoryHostingTokenStore>(),
                                        [](const HostingAccountSetup&) { return nullptr; });
    };
    auto window = std::make_unique<TandrilSettingsView>(services);
    // The pane's enum value is used directly as the tab index, so the tabs must be in the order of
    // the enum. Adding a pane in one place only would make these pictures show the wrong tab.
    window->tabs()->setCurrentIndex(static_cast<int>(pane));
    return window;
}

Registrar general("settings-general", [](Context& c) -> Rendering { return settingsWindow(c, TandrilSettingsPane::general); },
                  {980, 660});
Registrar worktrees("settings-worktrees",
                    [](Context& c) -> Rendering { return settingsWindow(c, TandrilSettingsPane::worktrees); }, {980, 660});
// The name has "window" in it because the pane alone is already registered as "settings-terminal",
// and the name decides which file the picture is written to.
Registrar terminal("settings-window-terminal",
                   [](Context& c) -> Rendering { return settingsWindow(c, TandrilSettingsPane::terminal); }, {980, 660});
Registrar tools("settings-window-tools",
                [](Context& c) -> Rendering { return settingsWindow(c, TandrilSettingsPane::tools); }, {980, 660});
Registrar accounts("settings-window-accounts",
                   [](Context& c) -> Rendering { return settingsWindow(c, TandrilSettingsPane::accounts); }, {980, 660});

} // namespace
} // namespace tandril::gallery

namespace tandril::gallery {
namespace {

// The Repository and Worktree menus side by side, for a linked worktree of a repository with
// three worktrees (the second selected).
QPixmap menus()
{
    QApplication::setWindowIcon(ResourceLocations::main().windowIcon());
    // Declared first and so destroyed last: the commands object, which is given both the hub and
    // the menu bar, goes before either of them.
    FocusedWorkspaceCommandActions hub;
    QMenuBar bar;
    TandrilCommands commands(&bar, hub, {});
    WorkspaceCommandActions actions;
    actions.repositoryName = "tandril";
    // Switches these commands on together, so their menu entries appear as they do when they can
    // be used.
    actions.canTargetRepository = actions.canCreateWorktree = actions.hasSelection = actions.canDeleteWorktree = true;
    actions.canLaunchWorkspace = actions.canRefreshRepositories = actions.canToggleInspector = true;
    actions.inspectorVisible = true;
    std::vector<WorktreeSnapshot> worktrees;
    worktrees.emplace_back("/home/dev/tandril", "main", std::nullopt, GitStatus{}, true);
    worktrees.emplace_back("/home/dev/.worktrees/tandril/login-form", "login-form", std::nullopt, GitStatus{}, false);
    worktrees.emplace_back("/home/dev/.worktrees/tandril/fix-crash", "fix-crash", std::nullopt, GitStatus{}, false);
    // The selection is given as a path, which must match the second worktree's path exactly for
    // that entry to count as selected.
    actions.repositorySwitchItems =
        RepositorySwitchItem::items(worktrees, std::string("/home/dev/.worktrees/tandril/login-form"));
    // Has to happen before the menus are grabbed, since their contents depend on the published
    // actions. The menu bar's address serves as the key, and the same one withdraws them below.
    hub.publish(&bar, actions);

    std::vector<QPixmap> parts;
    // Takes the switch and help menus as well as the two main ones. The menus are never opened, so
    // their style and size have to be settled by hand before grabbing; a popup would otherwise get
    // both when shown.
    for (QMenu* menu : {commands.repositoryMenu(), commands.switchMenu(), commands.worktreeMenu(), commands.helpMenu()}) {
        menu->ensurePolished();
        menu->adjustSize();
        parts.push_back(menu->grab());
    }
    // Every part adds its width plus 16, the last one too, which leaves a margin at the right.
    // Widths of 200, 150, 220 and 180 make 814, with the parts starting at 0, 216, 382 and 618.
    int width = 0;
    int height = 0;
    for (const QPixmap& part : parts) {
        width += part.width() + 16;
        height = std::max(height, part.height());
    }
    QPixmap sheet(width, height);
    // The menus differ in height, so the space under the shorter ones needs a background of its
    // own.
    sheet.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    int x = 0;
    for (const QPixmap& part : parts) {
        painter.drawPixmap(x, 0, part);
        x += part.width() + 16;
    }
    painter.end();
    // Takes the actions back while the menu bar they were published under still exists.
    hub.withdraw(&bar);
    return sheet;
}

// Gives no size, since the picture is already as large as the menus need.
Registrar menuItems("menu-bar-menus", [](Context&) -> Rendering { return menus(); });

} // namespace
} // namespace tandril::gallery
