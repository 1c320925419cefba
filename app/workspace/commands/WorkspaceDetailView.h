#pragma once

// The workspace window's detail pane: the command library of the selected worktree, else the
// repository suggestions when the window offers adding repositories, else an empty state. With
// a worktree selected it adapts the library to the models behind it: tool launches go to the
// activity model's launcher, runs, stops and consoles to the one process-wide command run
// model (so runs outlive the pane), and every run started here sends the commandRun usage
// signal. The pane keeps no state; the window pushes new inputs on every update.

#include "app/workspace/WorkspaceSelectionContext.h"
#include "app/workspace/commands/CommandLibraryView.h"
#include "core/TerminalSettings.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QStackedLayout;

namespace tandril {

class DockJobStatusController;
class FrameThrottle;
class TipEngine;

class WorkspaceDetailView : public QWidget {
public:
    using Context = WorktreeContext;
    struct Inputs {
        std::optional<Context> context;
        std::vector<WorkspaceTool> tools;
        std::vector<ToolSuggestion> toolSuggestions;
        std::function<void(const std::vector<ToolSuggestion>&)> onAddSuggestedTools =
            [](const std::vector<ToolSuggestion>&) {};
        std::vector<RepositoryCommand> commands;
        std::function<void(std::vector<RepositoryCommand>)> setCommands = [](std::vector<RepositoryCommand>) {};
        std::vector<DiscoveredTask> tasks;
        bool tasksAreLoaded = false;
        std::map<Uuid, ToolLaunchSnapshot> toolLaunches;
        bool isEditingCommands = false;
        std::function<void(bool)> setEditingCommands = [](bool) {};
        // The activity model's tool launcher.
        std::function<void(const WorkspaceTool&, const Context&, const TerminalSettings&)> launchTool =
            [](const WorkspaceTool&, const Context&, const TerminalSettings&) {};
        TerminalSettings terminalSettings;
        bool shouldShowGlobalToolsSetupTip = false;
        bool showsAddRepositoryAction = false;
        std::function<void()> onConfigureTools = [] {};
        std::function<void()> onNewWorktree = [] {};
        std::function<void()> onAddCommand = [] {};
        std::function<void(const std::set<std::size_t>&, std::size_t)> onMoveCommands =
            [](const std::set<std::size_t>&, std::size_t) {};
        std::function<void(const RepositoryCommand&)> onDeleteCommand = [](const RepositoryCommand&) {};
    };
    enum class Content { library, suggestions, emptyState };
    // Sends a usage signal by name with its payload (ActivationTelemetry in the application).
    using UsageSender = std::function<void(const std::string& signal, const std::map<std::string, std::string>& payload)>;
    // Makes the repository suggestions view each time the pane shows it anew.
    using SuggestionsViewFactory = std::function<QWidget*(QWidget* parent)>;

    WorkspaceDetailView(DockJobStatusController& dockStatus, TipEngine* tips, UsageSender sendUsage,
                        SuggestionsViewFactory makeSuggestionsView, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    static Content content(const Inputs& inputs);
    Content currentContent() const { return content_; }
    CommandLibraryView* library() const { return library_; }
    // The onboarding view while the pane shows it.
    QWidget* suggestionsView() const { return suggestions_; }
    QLabel* emptyStateTitle() const { return emptyTitle_; }

    // The library's inputs for the selected worktree, with the pane's actions (exposed for tests).
    CommandLibraryView::Inputs libraryInputs() const;

private:
    void render();
    void renderRuns();

    DockJobStatusController& dockStatus_;
    TipEngine* tips_;
    UsageSender sendUsage_;
    SuggestionsViewFactory makeSuggestionsView_;
    Inputs inputs_;
    Content content_ = Content::emptyState;
    QStackedLayout* stack_;
    CommandLibraryView* library_ = nullptr;
    QWidget* suggestions_ = nullptr;
    QWidget* emptyState_;
    QLabel* emptyTitle_;
    FrameThrottle* runsFrame_;
};

} // namespace tandril
