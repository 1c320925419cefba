#include "app/workspace/commands/WorkspaceDetailView.h"

#include "app/dock/DockJobStatusController.h"
#include "app/ui/AppText.h"
#include "app/ui/FocusHold.h"
#include "app/ui/FrameThrottle.h"
#include "app/ui/NamedColors.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/commands/LibraryText.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandril {

namespace {

RunnableCommand taskCommand(const DiscoveredTask& task)
{
    return RunnableCommand(RunnableCommand::ID::discoveredTask(task.id()), task.name, task.command);
}

} // namespace

WorkspaceDetailView::WorkspaceDetailView(DockJobStatusController& dockStatus, TipEngine* tips, UsageSender sendUsage,
                                         SuggestionsViewFactory makeSuggestionsView, QWidget* parent)
    : QWidget(parent), dockStatus_(dockStatus), tips_(tips), sendUsage_(std::move(sendUsage)),
      makeSuggestionsView_(std::move(makeSuggestionsView))
{
    stack_ = new QStackedLayout(this);
    emptyState_ = new QWidget(this);
    auto* layout = new QVBoxLayout(emptyState_);
    layout->addStretch(1);
    auto* icon = new QLabel(emptyState_);
    icon->setPixmap(symbolIcon(QStringLiteral("point.3.connected.trianglepath.dotted")).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    emptyTitle_ = libraryLabel(appText("worktreeSelectionTitle"), 17, QFont::DemiBold, QColor(),
                               emptyState_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    layout->addWidget(emptyTitle_);
    auto* description = libraryLabel(
        appText("worktreeSelectionDescription"),
        13, QFont::Normal, SharedColors::secondaryText(), emptyState_);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(description);
    layout->addStretch(1);
    stack_->addWidget(emptyState_);
    // Built with the window rather than when the first worktree is shown: its first build loads
    // fonts and icons, and a restored selection would pay for them in one long turn while the
    // window starts.
    library_ = new CommandLibraryView(dockStatus_, tips_, libraryInputs(), this);
    stack_->addWidget(library_);

    // Runs change with every batch of output, and first of all inside the click that starts one.
    // The cards follow a frame later at most, in place, from the run model as it is then; the
    // rest of the library keeps what it has, since the window's last inputs may be older than
    // the latest keystroke in a saved command.
    runsFrame_ = new FrameThrottle([this] { renderRuns(); }, this);
    connect(&dockStatus_.commandRunner(), &CommandRunModel::runsChanged, runsFrame_, [this] { runsFrame_->request(); });
    render();
}

WorkspaceDetailView::Content WorkspaceDetailView::content(const Inputs& inputs)
{
    if (inputs.context) return Content::library;
    return inputs.showsAddRepositoryAction ? Content::suggestions : Content::emptyState;
}

void WorkspaceDetailView::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

CommandLibraryView::Inputs WorkspaceDetailView::libraryInputs() const
{
    CommandLibraryView::Inputs library;
    if (!inputs_.context) return library;
    const auto context = *inputs_.context;
    auto* controller = &dockStatus_;
    const auto settings = inputs_.terminalSettings;
    const auto send = sendUsage_;
    library.repository = context.repository;
    library.worktree = context.worktree;
    library.tools = inputs_.tools;
    library.toolSuggestions = inputs_.toolSuggestions;
    library.onAddSuggestedTools = inputs_.onAddSuggestedTools;
    library.toolLaunches = inputs_.toolLaunches;
    library.commands = inputs_.commands;
    library.setCommands = inputs_.setCommands;
    library.tasks = inputs_.tasks;
    library.tasksAreLoaded = inputs_.tasksAreLoaded;
    library.commandRuns = dockStatus_.commandRunner().runsForWorktree(context.worktree);
    library.isEditingCommands = inputs_.isEditingCommands;
    library.setEditingCommands = inputs_.setEditingCommands;
    library.shouldShowGlobalToolsSetupTip = inputs_.shouldShowGlobalToolsSetupTip;
    library.onConfigureTools = inputs_.onConfigureTools;
    library.onNewWorktree = inputs_.onNewWorktree;
    library.onAddCommand = inputs_.onAddCommand;
    library.onMoveCommands = inputs_.onMoveCommands;
    library.onDeleteCommand = inputs_.onDeleteCommand;
    library.onLaunchTool = [launch = inputs_.launchTool, context, settings](const WorkspaceTool& tool) {
        launch(tool, context, settings);
    };
    library.onRunCommand = [controller, context, settings, send](const RepositoryCommand& command) {
        send("commandRun", {{"kind", "command"}});
        controller->commandRunner().start(RunnableCommand(command), context.repository, context.worktree, settings);
    };
    library.onStopCommand = [controller, context](const RepositoryCommand& command) {
        controller->commandRunner().stop(RunnableCommand(command), context.worktree);
    };
    library.onToggleCommandConsole = [controller, context](const RepositoryCommand& command) {
        controller->commandRunner().toggleConsole(RunnableCommand(command), context.worktree);
    };
    library.onRunTask = [controller, context, settings, send](const DiscoveredTask& task) {
        send("commandRun", {{"kind", "task." + std::string(rawValue(task.runner))}});
        controller->commandRunner().start(taskCommand(task), context.repository, context.worktree, settings);
    };
    library.onStopTask = [controller, context](const DiscoveredTask& task) {
        controller->commandRunner().stop(taskCommand(task), context.worktree);
    };
    library.onToggleTaskConsole = [controller, context](const DiscoveredTask& task) {
        controller->commandRunner().toggleConsole(taskCommand(task), context.worktree);
    };
    return library;
}

void WorkspaceDetailView::renderRuns()
{
    if (content_ != Content::library) return;
    library_->setCommandRuns(dockStatus_.commandRunner().runsForWorktree(library_->inputs().worktree));
}

void WorkspaceDetailView::render()
{
    content_ = content(inputs_);
    if (content_ != Content::suggestions && suggestions_) {
        // The onboarding view and its model belong to one showing: when the workspace is empty
        // again later, a fresh one lists the folders as they are then, with no old ticks. Later,
        // since this may run inside the view's own add. Hidden under the focus, it would hand the
        // focus on to the toolbar's Hide Sidebar button, which the next Space presses.
        FocusHold hold(*suggestions_);
        stack_->removeWidget(suggestions_);
        suggestions_->hide();
        suggestions_->deleteLater();
        suggestions_ = nullptr;
    }
    switch (content_) {
    case Content::library:
        library_->setInputs(libraryInputs());
        stack_->setCurrentWidget(library_);
        break;
    case Content::suggestions:
        if (!suggestions_) {
            suggestions_ = makeSuggestionsView_ ? makeSuggestionsView_(this) : new QWidget(this);
            stack_->addWidget(suggestions_);
        }
        stack_->setCurrentWidget(suggestions_);
        break;
    case Content::emptyState: stack_->setCurrentWidget(emptyState_); break;
    }
}

} // namespace tandril
