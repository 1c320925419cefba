#pragma once

// The detail pane's content for a selected worktree: the tools strip (launch buttons with their
// launch state in this worktree), the repository's saved commands and the worktree's discovered
// tasks, each command and task with its run card. Two layouts follow the commands edit flag:
// the normal one scrolls everything and brings a console asked for from the Dock menu into
// view; the edit one keeps the tools and the commands header on top and scrolls only the rows.
// The view owns no data: inputs in, callbacks out.

#include "app/launching/ToolLaunchSnapshot.h"
#include "app/launching/ToolSuggestion.h"
#include "app/workspace/commands/CommandsSection.h"
#include "app/workspace/commands/TaskLibrarySection.h"
#include "core/WorkspaceTool.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tandril {

class DockJobStatusController;
class PopoverTip;
class TipEngine;
class ToolButtonsLayout;
class ToolLaunchIcon;
class ToolSuggestionsStrip;

class CommandLibraryView : public QWidget {
public:
    struct Inputs {
        Repository repository;
        WorktreeSnapshot worktree;
        std::vector<WorkspaceTool> tools;
        std::vector<ToolSuggestion> toolSuggestions;
        std::function<void(const std::vector<ToolSuggestion>&)> onAddSuggestedTools =
            [](const std::vector<ToolSuggestion>&) {};
        std::map<Uuid, ToolLaunchSnapshot> toolLaunches;
        std::vector<RepositoryCommand> commands;
        std::function<void(std::vector<RepositoryCommand>)> setCommands = [](std::vector<RepositoryCommand>) {};
        std::vector<DiscoveredTask> tasks;
        bool tasksAreLoaded = false;
        std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> commandRuns;
        bool isEditingCommands = false;
        std::function<void(bool)> setEditingCommands = [](bool) {};
        std::function<void(const WorkspaceTool&)> onLaunchTool = [](const WorkspaceTool&) {};
        bool shouldShowGlobalToolsSetupTip = false;
        std::function<void()> onConfigureTools = [] {};
        std::function<void()> onNewWorktree = [] {};
        std::function<void(const RepositoryCommand&)> onRunCommand = [](const RepositoryCommand&) {};
        std::function<void(const RepositoryCommand&)> onStopCommand = [](const RepositoryCommand&) {};
        std::function<void(const RepositoryCommand&)> onToggleCommandConsole = [](const RepositoryCommand&) {};
        std::function<void(const DiscoveredTask&)> onRunTask = [](const DiscoveredTask&) {};
        std::function<void(const DiscoveredTask&)> onStopTask = [](const DiscoveredTask&) {};
        std::function<void(const DiscoveredTask&)> onToggleTaskConsole = [](const DiscoveredTask&) {};
        std::function<void()> onAddCommand = [] {};
        std::function<void(const std::set<std::size_t>&, std::size_t)> onMoveCommands =
            [](const std::set<std::size_t>&, std::size_t) {};
        std::function<void(const RepositoryCommand&)> onDeleteCommand = [](const RepositoryCommand&) {};
    };

    // A tool's launch state here: none unless its latest launch was in this worktree.
    static std::optional<ToolLaunchSnapshot::State> launchState(const WorkspaceTool& tool, const Inputs& inputs);
    static QString launchHelp(const WorkspaceTool& tool, const Inputs& inputs);
    static QString launchStatus(const WorkspaceTool& tool, const Inputs& inputs);

    // `tips`: the in-app tips (first worktree inline, tools setup on the configure button); none
    // shows no tips.
    CommandLibraryView(DockJobStatusController& dockStatus, TipEngine* tips, Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // New runs alone: only the run cards whose run changed are updated.
    void setCommandRuns(std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runs);

    // Asks the controller for a console to show here and scrolls its card to the top.
    void revealRequestedConsole();

    bool isShowingEditLayout() const;
    CommandsSection& commands() const { return *commands_; }
    TaskLibrarySection* tasksSection() const { return tasks_; }
    QScrollArea* normalScrollArea() const { return normalScroll_; }
    QPushButton* configureButton() const { return configure_; }
    QWidget* toolsStrip() const { return toolsStrip_; }
    QLabel* toolsTitle() const { return toolsTitle_; }
    QLabel* toolsEmptySummary() const { return toolsSummary_; }
    ToolSuggestionsStrip* suggestionsStrip() const { return suggestions_; }
    std::vector<QPushButton*> toolButtons() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderTools();
    void placeSharedPieces();
    void scrollToTop(QWidget* card);
    CommandsSection::Inputs sectionInputs() const;
    TaskLibrarySection::Inputs tasksInputs() const;

    DockJobStatusController& dockStatus_;
    TipEngine* tips_;
    Inputs inputs_;
    QStackedLayout* layouts_;
    // Normal layout.
    QWidget* normalPage_;
    QScrollArea* normalScroll_;
    QVBoxLayout* normalColumn_;
    QWidget* firstWorktreeTip_;
    // Edit layout.
    QWidget* editPage_;
    QVBoxLayout* editHeader_;
    QScrollArea* editScroll_;
    QVBoxLayout* editColumn_;
    // Shared.
    QWidget* toolsStrip_;
    QHBoxLayout* toolsHeader_;
    QLabel* toolsTitle_;
    QHBoxLayout* toolsArea_;
    ToolButtonsLayout* toolButtonsLayout_;
    QLabel* toolsSummary_;
    ToolSuggestionsStrip* suggestions_;
    PopoverTip* toolsSetupTip_ = nullptr;
    QPushButton* configure_;
    std::vector<std::pair<QPushButton*, ToolLaunchIcon*>> toolButtons_;
    CommandsSection* commands_;
    TaskLibrarySection* tasks_;
};

} // namespace tandril
