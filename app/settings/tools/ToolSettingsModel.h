#pragma once

// The Tools pane's state over the shared tool list: the tools, the selection and the tool
// being created. Saving and deleting are locked updates of the shared workspace state; a tool
// being created is stored the first time the editor finds it valid.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QObject>
#include <QString>

#include "app/settings/tools/ToolEditorModel.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/TerminalSettings.h"
#include "core/WorkspaceTool.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandril {

class ToolSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Programs matching a name under the terminal settings (blocking, never fails).
        std::function<std::vector<ToolDiscoveryResult>(const TerminalSettings& settings, const std::string& name)>
            discoverTools;
        std::function<std::optional<std::string>(const std::string& path)> applicationIdentifier;
        std::function<std::optional<std::string>(const std::string& path)> applicationName;
        // A file picked with Choose… for an executable tool.
        std::function<void(const Uuid& tool, const std::string& path)> executableChosen;
        // Told about tools appended here (the "tools added" usage signal, origin "settings").
        std::function<void(const std::vector<WorkspaceTool>& tools)> toolsAdded;
    };

    // `workspaceState` holds a WorkspaceDatabaseState, `preferences` a WorkspacePreferences.
    ToolSettingsModel(std::shared_ptr<SharedValue> workspaceState, std::shared_ptr<SharedValue> preferences,
                      Services services, QObject* parent = nullptr);
    // Discovery through the shared login-shell environment, desktop entries for applications,
    // and the "tools added" usage signal.
    static Services liveServices();

    std::vector<WorkspaceTool> tools() const;
    TerminalSettings terminalSettings() const;

    // Replaces the stored tool with the same id in place, or appends it (and reports it added).
    void saveTool(const WorkspaceTool& tool);
    // Removes every stored tool with the tool's id.
    void deleteTool(const WorkspaceTool& tool);

    const std::optional<Uuid>& selectedToolID() const { return selectedToolID_; }
    const std::optional<WorkspaceTool>& newTool() const { return newTool_; }
    std::optional<WorkspaceTool> selectedTool() const;
    // Keeps the selection on an existing tool (the first one when it is gone), unless a new
    // tool is being created.
    void ensureSelection();
    // A row's select action: the new tool is dropped.
    void select(const WorkspaceTool& tool);
    // The list's own selection moving (keys); a new tool keeps its place in the editor.
    void setSelectedToolID(const std::optional<Uuid>& id);
    // Starts a new executable tool opening "{worktree}" with window closing on; stores nothing.
    void addTool();
    // Deletes a tool (after the row's confirmation) and moves the selection off it.
    void deleteToolAndMoveSelection(const WorkspaceTool& tool);
    // What the editor hands on: stored, and selected; the new tool is then an ordinary one.
    void saveEditedTool(const WorkspaceTool& tool);

    // The tool the editor shows: the new one, else the selected one.
    std::optional<WorkspaceTool> editedTool() const;
    QString editorTitle() const;
    // An executable tool without a command name whose path is a bare name gets it as its
    // command name, in the copy handed to the editor only.
    static WorkspaceTool preparedTool(WorkspaceTool tool);
    // A fresh editor over the edited tool; none when there is nothing to edit.
    std::unique_ptr<ToolEditorModel> makeEditor(QObject* parent = nullptr);

signals:
    void toolsChanged();
    void selectionChanged();

private:
    void updateTools(const std::function<void(std::vector<WorkspaceTool>&)>& change);

    std::shared_ptr<SharedValue> workspaceState_;
    std::shared_ptr<SharedValue> preferences_;
    Services services_;
    std::vector<WorkspaceTool> shownTools_;
    std::optional<Uuid> selectedToolID_;
    std::optional<WorkspaceTool> newTool_;
};

} // namespace tandril
