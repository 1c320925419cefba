/*
 * Holds one tool while it is edited and turns each edit into a changed copy, a comparison with the
 * current tool and, where they differ, a signal and perhaps a save. The field setters go through
 * change(), while the pickers and an applied search result fill in several fields of a copy
 * themselves; both ways end in setTool(), where the copy replaces tool_. A search runs
 * discoverTools in the background, and its callback replaces the result list and may apply a lone
 * match.
 */
#include "app/settings/tools/ToolEditorModel.h"

#include "app/concurrency/Background.h"
#include "core/PathForm.h"
#include "core/UnicodeText.h"

namespace tandril {
namespace {

std::optional<std::string> noneWhenEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// A leading dot does not start an extension: "editor.desktop" becomes "editor", ".profile" stays
// whole, and "a.tar.gz" loses just ".gz".
std::string withoutExtension(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

} // namespace

ToolEditorModel::ToolEditorModel(WorkspaceTool tool, QString title, Services services,
                                 std::function<void(const WorkspaceTool&)> onSave, QObject* parent)
    : QObject(parent), tool_(std::move(tool)), title_(std::move(title)), services_(std::move(services)),
      onSave_(std::move(onSave))
{
}

void ToolEditorModel::setTitle(const QString& title)
{
    if (title == title_) return;
    title_ = title;
    emit titleChanged();
}

bool ToolEditorModel::canSave(const WorkspaceTool& tool)
{
    // Trimming serves the test alone and changes nothing in the tool. A name of two spaces fails;
    // the name "Vim" with an empty path and the command "vim" passes.
    if (trimmingWhitespaceAndNewlines(tool.name).empty()) return false;
    return !trimmingWhitespaceAndNewlines(tool.executablePath).empty() ||
           !trimmingWhitespaceAndNewlines(tool.commandName.value_or("")).empty();
}

std::string ToolEditorModel::trimmedCommandName() const
{
    return trimmingWhitespaceAndNewlines(tool_.commandName.value_or(""));
}

void ToolEditorModel::setTool(WorkspaceTool tool)
{
    // An edit that leaves the tool equal ends here, with no signal and no save.
    if (tool == tool_) return;
    tool_ = std::move(tool);
    // Announced before the save rule is tested, so listeners also see a tool that fails it, such
    // as one whose name has just been emptied.
    emit toolChanged();
    if (canSave(tool_) && onSave_) onSave_(tool_);
}

void ToolEditorModel::change(const std::function<void(WorkspaceTool&)>& edit)
{
    // The edit works on a copy because setTool() compares against tool_; written straight into
    // tool_, the two would be equal and neither signal nor save would follow.
    WorkspaceTool tool = tool_;
    edit(tool);
    setTool(std::move(tool));
}

void ToolEditorModel::setName(const std::string& name)
{
    change([&](WorkspaceTool& tool) { tool.name = name; });
}

void ToolEditorModel::setLaunchStyle(WorkspaceTool::LaunchStyle style)
{
    change([&](WorkspaceTool& tool) { tool.launchStyle = style; });
}

void ToolEditorModel::setCommandName(const std::string& text)
{
    change([&](WorkspaceTool& tool) { tool.commandName = noneWhenEmpty(text); });
}

void ToolEditorModel::setExecutablePath(const std::string& path)
{
    change([&](WorkspaceTool& tool) { tool.executablePath = path; });
}

void ToolEditorModel::setArguments(const std::string& arguments)
{
    change([&](WorkspaceTool& tool) { tool.arguments = arguments; });
}

void ToolEditorModel::setBundleIdentifier(const std::string& text)
{
    change([&](WorkspaceTool& tool) { tool.bundleIdentifier = noneWhenEmpty(text); });
}

void ToolEditorModel::setCloseWindowsBeforeLaunch(bool close)
{
    change([&](WorkspaceTool& tool) { tool.closeWindowsBeforeLaunch = close; });
}

void ToolEditorModel::searchTools()
{
    // Raised before the signal, since listeners read isSearching() while handling it.
    ++searchesRunning_;
    emit discoveryChanged();
    // The worker gets copies of the function and the query, so it does not read the model while
    // the user goes on typing.
    auto discover = services_.discoverTools;
    const std::string query = trimmedCommandName();
    runInBackground<std::vector<ToolDiscoveryResult>>(
        this, [discover, query](std::stop_token) { return discover(query); },
        [this](Outcome<std::vector<ToolDiscoveryResult>> outcome) {
            // Searches that overlap each replace the list when they end; the first to end
            // ends the searching state.
            discoveryResults_ = outcome.value ? std::move(*outcome.value) : std::vector<ToolDiscoveryResult>{};
            // Compared with the command name as it stands now, not with the query: if "vi" was
            // searched and the field reads "vim" by the end, a lone "vi" is listed but not
            // applied.
            if (discoveryResults_.size() == 1 && discoveryResults_.front().commandName == trimmedCommandName()) {
                applyDiscoveryResult(discoveryResults_.front());
            }
            searchesRunning_ = 0;
            emit discoveryChanged();
        },
        WorkPriority::userInitiated);
}

void ToolEditorModel::applyDiscoveryResult(const ToolDiscoveryResult& result)
{
    // All fields change in one copy, so listeners get one signal and onSave_ at most one call,
    // with no half-filled tool in between.
    WorkspaceTool tool = tool_;
    tool.launchStyle = WorkspaceTool::LaunchStyle::executable;
    tool.commandName = result.commandName;
    tool.executablePath = result.executablePath;
    tool.hostApplicationPath = result.hostApplicationPath;
    tool.bundleIdentifier = result.bundleIdentifier;
    if (trimmingWhitespaceAndNewlines(tool.name).empty()) tool.name = result.displayName();
    setTool(std::move(tool));
}

std::string ToolEditorModel::chosenName(const std::string& path) const
{
    // An application's own name where it has one; otherwise its file name.
    if (services_.applicationName) {
        if (auto name = services_.applicationName(path); name && !name->empty()) return *name;
    }
    return withoutExtension(lastPathComponent(path));
}

void ToolEditorModel::chooseExecutable(const std::string& path)
{
    WorkspaceTool tool = tool_;
    tool.executablePath = path;
    // For "/opt/run.sh" the command becomes "run.sh" and an empty name becomes "run". The host
    // application and its identifier stay as they were.
    tool.commandName = lastPathComponent(path);
    if (tool.name.empty()) tool.name = withoutExtension(lastPathComponent(path));
    // Noted before the save, so that the stored tool already runs the picked file.
    if (services_.executableChosen) services_.executableChosen(tool.id, path);
    setTool(std::move(tool));
}

void ToolEditorModel::chooseApplication(const std::string& path)
{
    WorkspaceTool tool = tool_;
    tool.executablePath = path;
    // An application is started by its path, so no command name is kept, and it counts as its own
    // host.
    tool.commandName.reset();
    tool.hostApplicationPath = path;
    // Without the service, or when it finds nothing, the identifier becomes none, so that of an
    // earlier application does not linger.
    tool.bundleIdentifier = services_.applicationIdentifier ? services_.applicationIdentifier(path) : std::nullopt;
    if (tool.name.empty()) tool.name = chosenName(path);
    setTool(std::move(tool));
}

void ToolEditorModel::chooseHostApplication(const std::string& path)
{
    WorkspaceTool tool = tool_;
    tool.hostApplicationPath = path;
    tool.bundleIdentifier = services_.applicationIdentifier ? services_.applicationIdentifier(path) : std::nullopt;
    if (tool.name.empty()) tool.name = chosenName(path);
    setTool(std::move(tool));
}

void ToolEditorModel::clearHostApplication()
{
    WorkspaceTool tool = tool_;
    // Path and identifier are set together when a host is chosen, so they are cleared together.
    tool.hostApplicationPath.reset();
    tool.bundleIdentifier.reset();
    setTool(std::move(tool));
}

} // namespace tandril
