/*
 * Registers pictures of what surrounds launching a tool: the results list, the suggestions strip,
 * the launch icons, and the settings panes for tools and for the terminal. The first three views
 * are built straight from literal values. Each pane needs a model, which is built over in-memory
 * shared values and service callbacks with canned answers, then handed with its pane to Hosted,
 * the widget the gallery receives. That way the pictures don't depend on which tools the machine
 * has installed.
 */
#include "gallery/Gallery.h"

#include "app/launching/LaunchResultsView.h"
#include "app/launching/ToolSuggestionsStrip.h"
#include "app/settings/terminal/TerminalSettingsPane.h"
#include "app/settings/tools/ToolEditorView.h"
#include "app/settings/tools/ToolSettingsPane.h"
#include "app/workspace/commands/ToolLaunchIcon.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// Views and the models they are given, kept together for the rendering's lifetime.
template <class Model, class View>
struct Hosted : QWidget {
    // Takes over the model, then lets makeView build the view from a plain pointer to it. The view
    // is made inside the body, after the model member has been set, so the pointer it gets is the
    // one held here.
    Hosted(std::unique_ptr<Model> ownedModel, const std::function<View*(Model*)>& makeView) : model(std::move(ownedModel))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = makeView(model.get());
        layout->addWidget(view);
    }
    std::unique_ptr<Model> model;
    // Not an owning pointer: adding the view to the layout makes it a child of this widget, which
    // deletes it.
    View* view = nullptr;
};

// Each call draws a new random id, so two tools with equal fields are still different tools. A
// tool made without a command leaves commandName empty; the arguments are the same for every one.
WorkspaceTool tool(const std::string& name, WorkspaceTool::LaunchStyle style, const std::string& path,
                   std::optional<std::string> command = std::nullopt)
{
    WorkspaceTool value;
    value.id = Uuid::random();
    value.name = name;
    value.launchStyle = style;
    value.executablePath = path;
    value.commandName = std::move(command);
    value.arguments = "{worktree}";
    return value;
}

// Only the terminal settings are set, the other preferences keep their defaults. The name becomes
// the key of the in-memory value, and the two panes below pass different names.
std::shared_ptr<SharedValue> preferencesValue(const char* name, TerminalSettings settings)
{
    WorkspacePreferences preferences;
    preferences.terminalSettings = std::move(settings);
    return SharedValue::forKey(std::make_shared<InMemoryKey<WorkspacePreferences>>(name, preferences));
}

Registrar launchResults("launch-results-failure", [](Context&) -> Rendering {
    // Two failures around one success, so both kinds of row appear; the last message is long and
    // contains quotes and a path, as git prints them.
    std::vector<ToolLaunchResult> results{
        {"Zed", ToolLaunchResult::Kind::failure, "Could not find zed on PATH."},
        {"Claude Code", ToolLaunchResult::Kind::success, "Opened in Terminal"},
        {"Git", ToolLaunchResult::Kind::failure,
         "fatal: 'feature/login' is already checked out at '/home/dev/.worktrees/app/feature-login'"}};
    return std::make_unique<LaunchResultsView>(results);
});

Registrar suggestionsStrip("tool-suggestions-strip", [](Context&) -> Rendering {
    using Category = ToolSuggestion::Category;
    std::vector<ToolSuggestion> suggestions{
        {"Visual Studio Code", "code.desktop", "/usr/share/applications/code.desktop", Category::editor, std::nullopt},
        {"Zed", "dev.zed.Zed.desktop", "/usr/share/applications/dev.zed.Zed.desktop", Category::editor, std::nullopt},
        {"GitHub Desktop", "github-desktop.desktop", "/usr/share/applications/github-desktop.desktop", Category::gitClient,
         std::nullopt},
        {"Terminal", "org.gnome.Terminal.desktop", "/usr/share/applications/org.gnome.Terminal.desktop",
         Category::terminal, std::nullopt}};
    // The callback does nothing, because the picture is taken without anyone clicking.
    return std::make_unique<ToolSuggestionsStrip>(suggestions, [](const std::vector<ToolSuggestion>&) {});
}, {640, 40});

Registrar launchIcons("tool-launch-icons", [](Context&) -> Rendering {
    // Ready, opening, opened and failed, side by side at their real size.
    auto widget = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(widget.get());
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    WorkspaceTool editor;
    editor.name = "Editor";
    // The first state is an empty optional, which stands for a tool that has not been launched;
    // the other three hold a value.
    for (std::optional<ToolLaunchSnapshot::State> state :
         {std::optional<ToolLaunchSnapshot::State>(), std::optional<ToolLaunchSnapshot::State>(ToolLaunchSnapshot::Running{}),
          std::optional<ToolLaunchSnapshot::State>(ToolLaunchSnapshot::Succeeded{"Opened Editor."}),
          std::optional<ToolLaunchSnapshot::State>(ToolLaunchSnapshot::Failed{"not installed"})}) {
        row->addWidget(new ToolLaunchIcon(editor, state));
    }
    // Takes up the width that is left, so the icons stay together at the left instead of being
    // spread over the row.
    row->addStretch(1);
    return widget;
}, {120, 34});

Registrar toolsPane("settings-tools-editor", [](Context&) -> Rendering {
    WorkspaceDatabaseState state;
    // An application, an executable with a command name, and an executable without a display name,
    // so the list has to show an entry whose name is empty.
    state.tools = {tool("Visual Studio Code", WorkspaceTool::LaunchStyle::application, "/usr/share/applications/code.desktop"),
                   tool("Claude Code", WorkspaceTool::LaunchStyle::executable, "/usr/local/bin/claude", "claude"),
                   tool("", WorkspaceTool::LaunchStyle::executable, "lazygit")};
    // Set before the state goes into the shared value, so that the stored tool and the one
    // selected below agree.
    state.tools[1].closeWindowsBeforeLaunch = true;
    auto stateValue = SharedValue::forKey(std::make_shared<InMemoryKey<WorkspaceDatabaseState>>("gallery-tools", state));
    ToolSettingsModel::Services services;
    // Finds no tools and, below, no application identifiers or names, so nothing from the machine
    // running the gallery gets into the picture.
    services.discoverTools = [](const TerminalSettings&, const std::string&) { return std::vector<ToolDiscoveryResult>{}; };
    services.applicationIdentifier = [](const std::string&) { return std::optional<std::string>(); };
    services.applicationName = [](const std::string&) { return std::optional<std::string>(); };
    services.toolsAdded = [](const std::vector<WorkspaceTool>&) {};
    auto model = std::make_unique<ToolSettingsModel>(stateValue, preferencesValue("gallery-tools-preferences", {}), services);
    // Has to be the tool from the state itself: another call of tool() with the same arguments
    // would carry a different random id.
    model->select(state.tools[1]);
    return std::make_unique<Hosted<ToolSettingsModel, ToolSettingsPane>>(
        std::move(model), [](ToolSettingsModel* m) { return new ToolSettingsPane(m); });
}, {980, 620});

Registrar terminalPane("settings-terminal", [](Context&) -> Rendering {
    TerminalSettings settings;
    settings.shellPath = "/bin/bash";
    // The second override refers to the variable it replaces. It is stored as typed, with nothing
    // expanded here.
    settings.environmentOverrides = {{Uuid::random(), "EDITOR", "vim"}, {Uuid::random(), "PATH", "$HOME/.local/bin:$PATH"}};
    TerminalSettingsModel::Services services;
    // Reports exactly one terminal application as installed, whatever the machine has.
    services.isApplicationInstalled = [](ChatTerminalApplication application) {
        return application == ChatTerminalApplication::terminal;
    };
    // Works from an empty argument rather than the environment of the gallery process, so the
    // values come from the settings above.
    services.effectiveEnvironment = [](const TerminalSettings& s) { return s.environment({}); };
    services.discardCachedEnvironments = [] {};
    auto model = std::make_unique<TerminalSettingsModel>(preferencesValue("gallery-terminal", settings), services);
    return std::make_unique<Hosted<TerminalSettingsModel, TerminalSettingsPane>>(
        std::move(model), [](TerminalSettingsModel* m) { return new TerminalSettingsPane(m); });
}, {980, 620});

} // namespace
} // namespace tandril::gallery
