// The workspace window's worktree detail pane and what it drives: the shared command list, tool
// launches and suggestions, task discovery for the selection, and the Dock menu's requests.

#include "app/workspace/WorkspaceView.h"

#include "app/concurrency/Background.h"
#include "app/dock/DockJobStatusController.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/shell/TandrilTips.h"
#include "app/ui/Reactor.h"
#include "app/ui/RelativeDateTicker.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "platform/Subprocess.h"

#include <QStackedWidget>

#include <algorithm>
#include <utility>

namespace tandril {

namespace {

// Casting to a reference lets edits land in the stored value itself; a cast by value would change
// a copy and lose them. A value of another type throws std::bad_any_cast. Use the result only
// inside the withLock handler that received the value.
WorkspaceDatabaseState& databaseState(std::any& value)
{
    return std::any_cast<WorkspaceDatabaseState&>(value);
}

} // namespace

// --- Building ---------------------------------------------------------------------------------

void WorkspaceView::buildWorktreeDetail()
{
    // Comes before connectDetailSources(), which follows this model's signals. The model and the
    // detail view below are given the same Dock controller, so both see one set of runs.
    activity_ = new WorkspaceActivityModel(*dockStatus_, environment_.services.scheduler, environment_.launchTool,
                                           nullptr, this);
    // Filling the empty default here lets loadToolSuggestions() call the function without testing
    // it. The lambda captures nothing of the window, because it is called off the main thread.
    if (!environment_.suggestTools) {
        environment_.suggestTools = [](const std::vector<WorkspaceTool>& configured) {
            return ToolSuggestion::installedSuggestions(configured,
                                                        ToolSuggestion::liveLookup(Subprocess::currentEnvironment()));
        };
    }
    // The callbacks below are stored by views and background work that may still call them once
    // the window is gone. The pointer is null by then, so each use tests it first.
    QPointer<WorkspaceView> self(this);
    // Copied out of the environment so that the loader below holds the client itself and never
    // reaches through the window.
    auto data = environment_.services.dataClient;
    auto makeSuggestions = [self, data](QWidget* parent) -> QWidget* {
        auto* view = new RepositorySuggestionsView(
            [data](std::stop_token stop) { return data->repositorySuggestions(stop); },
            [](ActivationTelemetry::Signal signal, const UsagePayload& payload) { ActivationTelemetry::send(signal, payload); },
            [self](const std::vector<std::string>& folders, std::function<void()> done) {
                // `done` is called even when the window is gone, so a caller waiting for the
                // import is not left waiting. Otherwise it runs when the import task finishes.
                if (!self) return done();
                self->coordinator().importRepositories(folders).whenFinished(std::move(done));
            },
            [self] {
                if (self) self->coordinator().addRepository();
            },
            parent);
        if (self) self->dateTicker_->follow(view, [view] { view->refreshDates(); });
        return view;
    };
    auto sendUsage = [](const std::string& signal, const UsagePayload& payload) {
        // Callers pass the name without its prefix: "Example" is looked up as
        // "Tandril.Activation.Example". A name that matches no known signal is dropped without an
        // error.
        if (auto known = ActivationTelemetry::signalFromRawValue("Tandril.Activation." + signal)) {
            ActivationTelemetry::send(*known, payload);
        }
    };
    worktreeDetailView_ = new WorkspaceDetailView(*dockStatus_, &shell_.tips, sendUsage, makeSuggestions);
    worktreeDetailView_->setObjectName(QStringLiteral("workspaceWorktreeDetail"));
}

void WorkspaceView::connectDetailSources()
{
    auto follow = [this](auto* sender, auto signal) { renderScheduler_->follow(sender, signal); };
    follow(activity_, &WorkspaceActivityModel::toolLaunchesChanged);
    follow(activity_, &WorkspaceActivityModel::isEditingCommandsChanged);
    renderScheduler_->followStream(taskDiscovery_, &TaskDiscoveryMonitor::tasksChanged);
    renderScheduler_->followStream(taskDiscovery_, &TaskDiscoveryMonitor::resolvedWorktreeIDChanged);
    follow(dockStatus_, &DockJobStatusController::requestedJobChanged);
    // The sidebar marks every worktree with a running command, selected or not.
    renderScheduler_->followStream(&dockStatus_->commandRunner(), &CommandRunModel::runningWorktreeIDsChanged);
    // Runs change with every piece of output: render only when the status bar's command does.
    connect(&dockStatus_->commandRunner(), &CommandRunModel::runsChanged, this, [this] {
        // The selection is resolved again on each signal and its running command compared with
        // what the last render gave the status bar. More output from the same command compares
        // equal and costs no render; a start, an end or a switch to another command does not.
        auto context = selectionContext().selectedWorktreeContext;
        auto running = activity_->runningTask(context ? std::optional(context->worktree) : std::nullopt);
        if (running != statusBar_->inputs().runningTask) renderScheduler_->scheduleStream();
    });
    // The request is cleared before it is passed on, so one Dock job asks for its console once,
    // even if that call leads to another render.
    connect(this, &WorkspaceView::rendered, this, [this] {
        if (auto job = std::exchange(consoleToRevealAfterRender_, std::nullopt)) dockStatus_->setConsoleToReveal(*job);
    });
}

void WorkspaceView::registerDetailReactions()
{
    reactor_->onChange<std::optional<DockJobStatus::Job>>([this] { return dockStatus_->requestedJob(); },
                                                          [this](const auto&, const auto&) { serveRequestedDockJob(); });
    // The key is just two counts, such as {2, 0} for two repositories and no tools. Renaming a
    // tool leaves it equal, while adding or removing one changes it. Applying the result is
    // immediate, hence the finished task.
    reactor_->task<GlobalToolsSetupTipEligibility>(
        [this] {
            auto state = environment_.workspaceState->get<WorkspaceDatabaseState>();
            return GlobalToolsSetupTipEligibility{static_cast<std::int64_t>(state.repositories.size()),
                                                  static_cast<std::int64_t>(state.tools.size())};
        },
        [this](const GlobalToolsSetupTipEligibility& eligibility) {
            eligibility.apply(shell_.tips);
            return Task::finished();
        });
    // Keyed on whether there are tools, not on how many: going from one tool to two keeps the key
    // false and starts nothing. Removing the last one turns it true and looks for suggestions;
    // adding the first turns it false, and the same function then drops them.
    reactor_->task<bool>([this] { return environment_.workspaceState->get<WorkspaceDatabaseState>().tools.empty(); },
                         [this](const bool&) { return loadToolSuggestions(); });
}

// --- Detail pane ------------------------------------------------------------------------------

WorkspaceDetailView::Inputs WorkspaceView::detailInputs(const WorkspaceSelectionContext& context)
{
    QPointer<WorkspaceView> self(this);
    // Wraps an action on the window as a callback that does nothing once the window is gone. The
    // generic argument list lets one wrapper fit callbacks of different signatures; arguments
    // arrive as lvalues, so actions take them by const reference or by value.
    auto whileAlive = [self](auto action) {
        return [self, action](auto&&... arguments) {
            if (self) action(*self, arguments...);
        };
    };
    // Read once, so that the tools, the commands and the onboarding flags below all describe the
    // same state.
    const auto state = environment_.workspaceState->get<WorkspaceDatabaseState>();
    const auto preferences = environment_.workspacePreferences->get<WorkspacePreferences>();
    WorkspaceDetailView::Inputs inputs;
    inputs.context = context.selectedWorktreeContext;
    inputs.tools = state.tools;
    inputs.toolSuggestions = toolSuggestions_;
    inputs.onAddSuggestedTools = whileAlive(
        [](WorkspaceView& view, const std::vector<ToolSuggestion>& suggestions) { view.addSuggestedTools(suggestions); });
    // Uses the repository of the context passed in, which saves resolving the selection again and
    // keeps the commands matched to the worktree set above.
    inputs.commands = repositoryCommands(state, context.selectedRepository);
    inputs.setCommands = whileAlive([](WorkspaceView& view, const std::vector<RepositoryCommand>& commands) {
        view.writeSelectedRepositoryCommands(commands);
    });
    inputs.tasks = taskDiscovery_->tasks();
    std::optional<std::string> selectedPath;
    if (context.selectedWorktreeContext) selectedPath = context.selectedWorktreeContext->worktree.path;
    // Discovery can lag behind the selection. If it last resolved "/a" and "/b" is now selected,
    // this is false, so the tasks set above are not taken for the finished list of "/b".
    inputs.tasksAreLoaded = taskDiscovery_->resolvedWorktreeID() == selectedPath;
    inputs.toolLaunches = activity_->toolLaunches();
    inputs.isEditingCommands = activity_->isEditingCommands();
    inputs.setEditingCommands = whileAlive([](WorkspaceView& view, bool editing) { view.activity_->setEditingCommands(editing); });
    inputs.launchTool = whileAlive([](WorkspaceView& view, const WorkspaceTool& tool, const WorktreeContext& worktree,
                                      const TerminalSettings& settings) { view.activity_->launchTool(tool, worktree, settings); });
    inputs.terminalSettings = preferences.terminalSettings;
    // Suggestions take the tip's place: with one repository, no tools and three suggestions the
    // tip stays away, and it shows only if there are no suggestions either.
    inputs.shouldShowGlobalToolsSetupTip = !state.repositories.empty() && state.tools.empty() && toolSuggestions_.empty();
    // Not while the stored workspace is still loading: it would show (and build) the onboarding
    // for a workspace that is only not there yet.
    inputs.showsAddRepositoryAction = state.repositories.empty() && !environment_.workspaceState->isLoading();
    inputs.onConfigureTools = whileAlive([](WorkspaceView& view) { view.openToolSettings(); });
    inputs.onNewWorktree = whileAlive([](WorkspaceView& view) { view.newWorktreeForSelectedRepository(); });
    inputs.onAddCommand = whileAlive([](WorkspaceView& view) { view.addCommand(); });
    inputs.onMoveCommands = whileAlive([](WorkspaceView& view, const std::set<std::size_t>& offsets,
                                          std::size_t destination) { view.moveCommands(offsets, destination); });
    inputs.onDeleteCommand = whileAlive([](WorkspaceView& view, const RepositoryCommand& command) { view.deleteCommand(command); });
    return inputs;
}

// --- Commands ---------------------------------------------------------------------------------

std::vector<RepositoryCommand> WorkspaceView::selectedRepositoryCommands() const
{
    return repositoryCommands(environment_.workspaceState->get<WorkspaceDatabaseState>(),
                              selectionContext().selectedRepository);
}

std::vector<RepositoryCommand> WorkspaceView::repositoryCommands(const WorkspaceDatabaseState& state,
                                                                 const std::optional<Repository>& repository)
{
    // No selected repository gives an empty list, which callers cannot tell from a repository
    // without commands.
    if (!repository) return {};
    std::vector<RepositoryCommand> commands;
    for (const auto& command : state.repositoryCommands) {
        // Commands of all repositories share one stored list. Filtering keeps their relative
        // order, which is the order the pane shows.
        if (command.repositoryID == repository->id) commands.push_back(command);
    }
    return commands;
}

void WorkspaceView::writeSelectedRepositoryCommands(const std::vector<RepositoryCommand>& commands)
{
    // The selection is resolved before withLock, so the handler touches nothing but the stored
    // list.
    if (!selectionContext().selectedRepository) return;
    environment_.workspaceState->withLock([&](std::any& value) {
        auto& stored = databaseState(value).repositoryCommands;
        // With A and B stored, writing B' and C leaves A and B': a command missing from the input
        // stays, and one with an unknown id is ignored. A list the view read earlier therefore
        // cannot bring back a command deleted since.
        for (const auto& command : commands) {
            auto twin = std::find_if(stored.begin(), stored.end(),
                                     [&](const RepositoryCommand& candidate) { return candidate.id == command.id; });
            if (twin != stored.end()) *twin = command;
        }
    });
}

void WorkspaceView::addCommand()
{
    auto repository = selectionContext().selectedRepository;
    if (!repository) return;
    // The random id is what later writes and the deletion find this command by. The remaining
    // fields start empty, and the command lands last in its repository's order.
    RepositoryCommand command{Uuid::random(), repository->id, "", ""};
    environment_.workspaceState->withLock([&](std::any& value) { appendRepositoryCommand(databaseState(value), command); });
}

void WorkspaceView::moveCommands(const std::set<std::size_t>& offsets, std::size_t destination)
{
    auto repository = selectionContext().selectedRepository;
    // An empty set of offsets returns before the lock, so the shared value is not touched for a
    // move of nothing.
    if (!repository || offsets.empty()) return;
    std::set<std::int64_t> positions;
    for (std::size_t offset : offsets) positions.insert(static_cast<std::int64_t>(offset));
    environment_.workspaceState->withLock([&](std::any& value) {
        // The repository id is needed because positions count within that repository's commands,
        // not the whole list. With A1, B1, A2 stored, repository A shows A1 and A2, so position 1
        // means A2, although index 1 of the stored list is B1.
        moveRepositoryCommands(databaseState(value).repositoryCommands, repository->id, positions,
                               static_cast<std::int64_t>(destination));
    });
}

void WorkspaceView::deleteCommand(const RepositoryCommand& command)
{
    // Runs go first, so no run outlives the command it belongs to.
    dockStatus_->commandRunner().pruneCommands(command);
    // Only the id is used, so a copy whose other fields are out of date still deletes the right
    // command.
    environment_.workspaceState->withLock([&](std::any& value) { removeRepositoryCommand(databaseState(value), command.id); });
}

void WorkspaceView::appendRepositoryCommand(WorkspaceDatabaseState& state, RepositoryCommand command)
{
    state.repositoryCommands.push_back(std::move(command));
}

void WorkspaceView::removeRepositoryCommand(WorkspaceDatabaseState& state, const Uuid& commandID)
{
    // An id that is not stored leaves the list unchanged, so deleting twice does no harm.
    std::erase_if(state.repositoryCommands, [&](const RepositoryCommand& command) { return command.id == commandID; });
}

// --- Tools ------------------------------------------------------------------------------------

void WorkspaceView::addSuggestedTools(const std::vector<ToolSuggestion>& suggestions)
{
    // With nothing to add, the tip stays valid and no usage signal is sent.
    if (suggestions.empty()) return;
    // Converted once, before the lock, so that the tools stored and the tools reported below are
    // the same values.
    std::vector<WorkspaceTool> tools;
    for (const auto& suggestion : suggestions) tools.push_back(suggestion.workspaceTool());
    environment_.workspaceState->withLock([&](std::any& value) {
        auto& stored = databaseState(value).tools;
        // Appending keeps the existing tools first. Once the list is no longer empty, the key in
        // registerDetailReactions() changes and loadToolSuggestions() clears the suggestions still
        // on offer.
        stored.insert(stored.end(), tools.begin(), tools.end());
    });
    shell_.tips.invalidate(GlobalToolsSetupTip(), TipInvalidationReason::actionPerformed);
    ActivationTelemetry::send(ActivationTelemetry::Signal::toolsAdded,
                              ActivationTelemetry::toolsAddedPayload(ActivationTelemetry::ToolsAddedOrigin::suggestions, tools));
}

void WorkspaceView::openToolSettings()
{
    // Opening the settings already counts as acting on the tip, whether or not a tool is added
    // there.
    shell_.tips.invalidate(GlobalToolsSetupTip(), TipInvalidationReason::actionPerformed);
    TandrilSettingsView::requestAndOpen(TandrilSettingsPane::tools);
}

Task WorkspaceView::loadToolSuggestions()
{
    // Tools exist, so suggestions no longer apply. A render is scheduled only if some were held;
    // otherwise nothing visible changes.
    if (!environment_.workspaceState->get<WorkspaceDatabaseState>().tools.empty()) {
        if (!toolSuggestions_.empty()) {
            toolSuggestions_.clear();
            scheduleRender();
        }
        return Task::finished();
    }
    QPointer<WorkspaceView> self(this);
    // Created before the work starts so that the completion handler can hold the same task that
    // runInBackground is given, and check it for cancellation.
    Task task;
    return runInBackground<std::vector<ToolSuggestion>>(
        this, [suggest = environment_.suggestTools](std::stop_token) { return suggest({}); },
        [self, task](Outcome<std::vector<ToolSuggestion>> outcome) {
            // A result that arrives after the window has gone or the task was cancelled is
            // discarded, for instance when a tool was added meanwhile. A failed lookup keeps the
            // earlier suggestions and reports nothing.
            if (!self || task.isCancelled() || !outcome.value) return;
            self->toolSuggestions_ = std::move(*outcome.value);
            self->scheduleRender();
            // An empty result still replaces the old list and renders, but is not counted as
            // suggestions shown.
            if (!self->toolSuggestions_.empty()) {
                ActivationTelemetry::send(ActivationTelemetry::Signal::toolSuggestionsShown,
                                          ActivationTelemetry::toolSuggestionsShownPayload(
                                              telemetryCategories(self->toolSuggestions_)));
            }
        },
        WorkPriority::userInitiated, task);
}

Task WorkspaceView::launchWorkspace()
{
    auto context = selectionContext().selectedWorktreeContext;
    // Without a selected worktree the caller gets a task that has already ended, so it can wait on
    // the result either way.
    if (!context) return Task::finished();
    return activity_->launchTools(environment_.workspaceState->get<WorkspaceDatabaseState>().tools, *context,
                                  environment_.workspacePreferences->get<WorkspacePreferences>().terminalSettings);
}

bool WorkspaceView::canLaunchWorkspace() const
{
    // All three must hold: with a worktree selected and two tools configured, the answer is still
    // false while any tool launch is running.
    return selectionContext().selectedWorktreeContext &&
           !environment_.workspaceState->get<WorkspaceDatabaseState>().tools.empty() &&
           !activity_->hasRunningToolLaunch();
}

// --- Selection --------------------------------------------------------------------------------

void WorkspaceView::newWorktreeForSelectedRepository()
{
    if (auto repository = selectionContext().selectedRepository) {
        coordinator().presentNewWorktree(*repository, NewWorktreeInitialFocus::name);
    }
}

void WorkspaceView::configureRepositoryCommands()
{
    auto context = selectionContext();
    if (!context.selectedRepository) return;
    const auto& repository = *context.selectedRepository;
    // The resolved context can name a repository that the stored selection does not, or one
    // selected without a worktree. In both cases the selection is written out, so that the editor
    // opens on a definite worktree.
    if (selection().repositoryID != repository.id || !context.selectedWorktreeContext) {
        std::optional<std::string> first;
        for (const auto& entry : worktreeContexts()) {
            if (entry.repository.id == repository.id) {
                first = entry.worktree.path;
                break;
            }
        }
        // `first` stays empty when the repository has no visible worktree. The repository is then
        // selected alone, and editing is still turned on below.
        writeSelection(repository.id, first);
    }
    activity_->setEditingCommands(true);
}

void WorkspaceView::selectWorktree(const std::string& path)
{
    for (const auto& entry : worktreeContexts()) {
        // The first match wins, so a path listed by two repositories selects it under the earlier
        // one. An unknown path ends the loop with neither selection nor preferences changed.
        if (entry.worktree.path != path) continue;
        writeSelection(entry.repository.id, path);
        Uuid repositoryID = entry.repository.id;
        environment_.workspacePreferences->withLock([&](std::any& value) {
            // Erasing an id that is not in the set does nothing, so a repository that is already
            // expanded stays so.
            std::any_cast<WorkspacePreferences&>(value).collapsedRepositoryIDs.erase(repositoryID);
        });
        return;
    }
}

// --- Keeping collaborators in step ------------------------------------------------------------

void WorkspaceView::serveRequestedDockJob()
{
    // Returning before the request is consumed leaves it with the controller, since the worktree
    // paths needed to check it are not known yet.
    if (!hasLoadedWorkspace_) return;
    auto job = dockStatus_->consumeRequestedJob(model_->worktreePaths());
    if (!job) return;
    const std::string path = job->key.worktreeID;
    // Un-hidden first: only visible worktrees can be selected.
    environment_.workspacePreferences->withLock(
        [&](std::any& value) { std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.erase(path); });
    // A filter left from before could keep the worktree's row out of the sidebar.
    sidebarModel_->setFilter("");
    selectWorktree(path);
    // The console can be revealed only in the normal layout.
    activity_->setEditingCommands(false);
    dockStatus_->commandRunner().openConsole(job->key);
    // The library still shows the worktree selected before: asked now, it would drop the
    // request. It is asked once the window has rendered the new selection.
    consoleToRevealAfterRender_ = *job;
    // Scheduled explicitly because the console waits for the `rendered` signal: if this worktree
    // was already selected, nothing else here is certain to cause a render.
    scheduleRender();
}

void WorkspaceView::synchronizeDockJobs()
{
    std::set<Uuid> ids;
    // The ids come from the stored workspace and the worktrees from the model, so a repository
    // whose worktrees are not loaded is still named as existing.
    for (const auto& repository : repositories()) ids.insert(repository.id);
    dockStatus_->reconcileWorktrees(ids, model_->worktreesByRepositoryID());
}

void WorkspaceView::updateTaskDiscovery()
{
    auto context = selectionContext().selectedWorktreeContext;
    if (context) {
        taskDiscovery_->update(context->repository, context->worktree);
    } else {
        // Also reached when a repository is selected alone: discovery is then given no worktree
        // rather than left on the previous one.
        taskDiscovery_->update(std::nullopt, std::nullopt);
    }
}

} // namespace tandril
