/*
 * Keeps the tool selection and the not yet stored new tool on top of a tool list that lives in
 * shared state. Writes go through updateTools into that state; the state's change signal then
 * brings the list back, where it is compared with shownTools_ and announced with toolsChanged
 * before the selection is repaired. Selection lookups use shownTools_, the last announced list,
 * not the shared state itself. An editor from makeEditor hands its edited tool to saveEditedTool,
 * which closes the loop.
 */
#include "app/settings/tools/ToolSettingsModel.h"

#include "app/launching/ChosenExecutables.h"
#include "app/platform/ApplicationOpener.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/ui/AppText.h"
#include "core/PathForm.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "services/UserShellEnvironment.h"
#include "services/tools/DesktopApplicationSearch.h"
#include "services/tools/ToolDiscoveryService.h"

#include <algorithm>

namespace tandril {

// shownTools_ is filled by tools(), which reads workspaceState_, so workspaceState_ has to stay
// declared before it in the class.
ToolSettingsModel::ToolSettingsModel(std::shared_ptr<SharedValue> workspaceState, std::shared_ptr<SharedValue> preferences,
                                     Services services, QObject* parent)
    : QObject(parent), workspaceState_(std::move(workspaceState)), preferences_(std::move(preferences)),
      services_(std::move(services)), shownTools_(tools())
{
    // The signal covers the whole workspace state, so changes that leave the tools equal are
    // dropped. shownTools_ is replaced before toolsChanged goes out, so a listener that asks for
    // selectedTool() gets an answer from the new list.
    connect(workspaceState_.get(), &SharedValue::valueChanged, this, [this] {
        auto current = tools();
        if (current == shownTools_) return;
        shownTools_ = std::move(current);
        emit toolsChanged();
        ensureSelection();
    });
    ensureSelection();
}

ToolSettingsModel::Services ToolSettingsModel::liveServices()
{
    Services services;
    services.discoverTools = [](const TerminalSettings& settings, const std::string& name) {
        // A service is built per call from the settings passed in, so no settings linger between
        // searches.
        return ToolDiscoveryService(settings, UserShellEnvironment::shared()).discoverTools(name);
    };
    services.applicationIdentifier = [](const std::string& path) {
        return applicationIdentifierAt(path, Subprocess::currentEnvironment());
    };
    services.applicationName = [](const std::string& path) -> std::optional<std::string> {
        // Only desktop entries carry a name to read: "/usr/bin/tool" gives nullopt, and so does an
        // entry that cannot be read.
        if (!path.ends_with(".desktop")) return std::nullopt;
        auto entry = readDesktopEntry(path, lastPathComponent(path));
        return entry ? std::optional<std::string>(entry->name) : std::nullopt;
    };
    services.executableChosen = &ChosenExecutables::remember;
    services.toolsAdded = [](const std::vector<WorkspaceTool>& tools) {
        ActivationTelemetry::send(ActivationTelemetry::Signal::toolsAdded,
                                  ActivationTelemetry::toolsAddedPayload(ActivationTelemetry::ToolsAddedOrigin::settings, tools));
    };
    return services;
}

std::vector<WorkspaceTool> ToolSettingsModel::tools() const
{
    return workspaceState_->get<WorkspaceDatabaseState>().tools;
}

TerminalSettings ToolSettingsModel::terminalSettings() const
{
    return preferences_->get<WorkspacePreferences>().terminalSettings;
}

void ToolSettingsModel::updateTools(const std::function<void(std::vector<WorkspaceTool>&)>& change)
{
    // Reading, changing and writing back happen under one lock, so another locked update cannot
    // slip in between and be lost. The change works on a copy, so if it throws, the stored value
    // stays as it was.
    workspaceState_->withLock([&](SharedValue::Value& value) {
        auto state = std::any_cast<WorkspaceDatabaseState>(value);
        change(state.tools);
        value = std::move(state);
    });
}

void ToolSettingsModel::saveTool(const WorkspaceTool& tool)
{
    // Carried out of the locked update so that toolsAdded is called after the lock is released,
    // and only for an append, not for a replacement.
    bool appended = false;
    updateTools([&](std::vector<WorkspaceTool>& tools) {
        auto existing = std::find_if(tools.begin(), tools.end(), [&](const WorkspaceTool& t) { return t.id == tool.id; });
        if (existing != tools.end()) {
            *existing = tool;
        } else {
            tools.push_back(tool);
            appended = true;
        }
    });
    if (appended && services_.toolsAdded) services_.toolsAdded({tool});
}

void ToolSettingsModel::deleteTool(const WorkspaceTool& tool)
{
    updateTools([&](std::vector<WorkspaceTool>& tools) {
        std::erase_if(tools, [&](const WorkspaceTool& t) { return t.id == tool.id; });
    });
}

std::optional<WorkspaceTool> ToolSettingsModel::selectedTool() const
{
    // An id that is no longer in shownTools_ gives nullopt just as no id does; ensureSelection
    // relies on that to notice a vanished tool.
    if (!selectedToolID_) return std::nullopt;
    for (const auto& tool : shownTools_) {
        if (tool.id == *selectedToolID_) return tool;
    }
    return std::nullopt;
}

void ToolSettingsModel::ensureSelection()
{
    // While a new tool is being created, having no selected row is the intended state and must not
    // be repaired.
    if (newTool_) return;
    if (selectedTool()) return;
    // With B selected and the list now A, C, the selection becomes A. With an empty list it
    // becomes nullopt, and the comparison below keeps quiet if it already was.
    std::optional<Uuid> first = shownTools_.empty() ? std::nullopt : std::optional<Uuid>(shownTools_.front().id);
    if (first == selectedToolID_) return;
    selectedToolID_ = first;
    emit selectionChanged();
}

void ToolSettingsModel::select(const WorkspaceTool& tool)
{
    // Emits even for the id already selected, because dropping newTool_ alone changes what
    // editedTool() returns.
    newTool_.reset();
    selectedToolID_ = tool.id;
    emit selectionChanged();
}

void ToolSettingsModel::setSelectedToolID(const std::optional<Uuid>& id)
{
    // An unchanged id stays silent. newTool_ is not touched, so editedTool() goes on returning it.
    if (id == selectedToolID_) return;
    selectedToolID_ = id;
    emit selectionChanged();
}

void ToolSettingsModel::addTool()
{
    WorkspaceTool tool;
    // The id is fixed now, so the first save appends under it and later saves find and replace
    // that same entry.
    tool.id = Uuid::random();
    tool.launchStyle = WorkspaceTool::LaunchStyle::executable;
    tool.arguments = "{worktree}";
    tool.closeWindowsBeforeLaunch = true;
    newTool_ = std::move(tool);
    selectedToolID_.reset();
    emit selectionChanged();
}

void ToolSettingsModel::deleteToolAndMoveSelection(const WorkspaceTool& tool)
{
    // The list as shown before the deletion decides where the selection goes.
    const std::vector<WorkspaceTool> shown = shownTools_;
    // Read before deleteTool, because the state's change handler may run ensureSelection and move
    // the selection during the call.
    const bool wasSelected = selectedToolID_ == tool.id;
    deleteTool(tool);
    if (!wasSelected) return;
    // The target is the first other tool, not the neighbour: from A, B, C, deleting C selects A
    // and deleting A selects B. Deleting the last remaining tool leaves no selection.
    auto next = std::find_if(shown.begin(), shown.end(), [&](const WorkspaceTool& t) { return t.id != tool.id; });
    selectedToolID_ = next == shown.end() ? std::nullopt : std::optional<Uuid>(next->id);
    emit selectionChanged();
}

void ToolSettingsModel::saveEditedTool(const WorkspaceTool& tool)
{
    // Saved while newTool_ is still set: if the change handler runs during the save,
    // ensureSelection then returns early instead of jumping to the first tool.
    saveTool(tool);
    // Editing the tool already selected emits nothing here; listeners learn of it through
    // toolsChanged.
    const bool changed = newTool_.has_value() || selectedToolID_ != tool.id;
    newTool_.reset();
    selectedToolID_ = tool.id;
    if (changed) emit selectionChanged();
}

std::optional<WorkspaceTool> ToolSettingsModel::editedTool() const
{
    return newTool_ ? newTool_ : selectedTool();
}

QString ToolSettingsModel::editorTitle() const
{
    // A tool being created keeps the fixed title whatever name it has; its own name shows once it
    // is stored.
    if (newTool_) return appText("toolNewTitle");
    auto tool = editedTool();
    if (tool && !tool->name.empty()) return QString::fromStdString(tool->name);
    return appText("toolUntitledName");
}

WorkspaceTool ToolSettingsModel::preparedTool(WorkspaceTool tool)
{
    // A path of "mytool" with no command name gives the command name "mytool", while
    // "/usr/bin/mytool" has a slash and is left alone. An empty path passes the test too and
    // yields an empty command name.
    if (tool.launchStyle == WorkspaceTool::LaunchStyle::executable && tool.commandName.value_or("").empty() &&
        tool.executablePath.find('/') == std::string::npos) {
        tool.commandName = tool.executablePath;
    }
    return tool;
}

std::unique_ptr<ToolEditorModel> ToolSettingsModel::makeEditor(QObject* parent)
{
    auto tool = editedTool();
    if (!tool) return nullptr;
    ToolEditorModel::Services editorServices;
    // The search function and the terminal settings are copied in, so a later change of settings
    // reaches the next editor, not this one.
    editorServices.discoverTools = [discover = services_.discoverTools, settings = terminalSettings()](const std::string& name) {
        return discover(settings, name);
    };
    editorServices.applicationIdentifier = services_.applicationIdentifier;
    editorServices.applicationName = services_.applicationName;
    editorServices.executableChosen = services_.executableChosen;
    // The save callback captures this model, so the model must outlive every editor it makes.
    return std::make_unique<ToolEditorModel>(preparedTool(*tool), editorTitle(), std::move(editorServices),
                                             [this](const WorkspaceTool& edited) { saveEditedTool(edited); }, parent);
}

} // namespace tandril
