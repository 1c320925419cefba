#pragma once

// The editor of one configured tool. It saves as the user edits: whenever the tool changes and
// passes the save rule, the whole tool (untrimmed) goes to `onSave`. A command search finds
// matching programs with the applications they belong to; picking one fills the tool in.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QObject>
#include <QString>

#include "core/ToolDiscoveryResult.h"
#include "core/WorkspaceTool.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

class ToolEditorModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Programs matching a name (ToolDiscoveryService::discoverTools; blocking, never fails).
        std::function<std::vector<ToolDiscoveryResult>(const std::string& name)> discoverTools;
        // The application identifier of a chosen file, when it is an application.
        std::function<std::optional<std::string>(const std::string& path)> applicationIdentifier;
        // The display name of a chosen application, when it has one of its own.
        std::function<std::optional<std::string>(const std::string& path)> applicationName;
        // Notes that the user picked this file for the tool (ChosenExecutables::remember).
        std::function<void(const Uuid& tool, const std::string& path)> executableChosen;
    };

    ToolEditorModel(WorkspaceTool tool, QString title, Services services,
                    std::function<void(const WorkspaceTool&)> onSave, QObject* parent = nullptr);

    const WorkspaceTool& tool() const { return tool_; }
    const QString& title() const { return title_; }
    // The pane's title follows the stored tool's name.
    void setTitle(const QString& title);
    const std::vector<ToolDiscoveryResult>& discoveryResults() const { return discoveryResults_; }
    bool isSearching() const { return searchesRunning_ > 0; }

    // A name that is not blank, and a path or command name that is not blank.
    static bool canSave(const WorkspaceTool& tool);
    std::string trimmedCommandName() const;

    // One change of the tool: announced, and saved when it passes the rule.
    void setTool(WorkspaceTool tool);
    void setName(const std::string& name);
    void setLaunchStyle(WorkspaceTool::LaunchStyle style);
    // Empty text means none; anything else (blanks too) is stored as typed.
    void setCommandName(const std::string& text);
    void setExecutablePath(const std::string& path);
    void setArguments(const std::string& arguments);
    void setBundleIdentifier(const std::string& text);
    void setCloseWindowsBeforeLaunch(bool close);

    // Searches for the trimmed command name off the main thread; a single result under exactly
    // that name (as typed when it ends) is applied at once.
    void searchTools();
    void applyDiscoveryResult(const ToolDiscoveryResult& result);
    // What the open panels fill in from a chosen file.
    void chooseExecutable(const std::string& path);
    void chooseApplication(const std::string& path);
    void chooseHostApplication(const std::string& path);
    void clearHostApplication();

signals:
    void toolChanged();
    void titleChanged();
    void discoveryChanged();

private:
    // One change made of any number of field writes.
    void change(const std::function<void(WorkspaceTool&)>& edit);
    std::string chosenName(const std::string& path) const;

    WorkspaceTool tool_;
    QString title_;
    Services services_;
    std::function<void(const WorkspaceTool&)> onSave_;
    std::vector<ToolDiscoveryResult> discoveryResults_;
    int searchesRunning_ = 0;
};

} // namespace tandril
