/*
 * Draws the workspace window from the shared stored values and the snapshot model, and turns the
 * user's actions into writes to them. A followed change schedules a render, which resolves the
 * selection once, hands it to the toolbar, the panes, the dialogs and the menu, and then starts a
 * zero timer. When that fires, the reactor compares its watched values and starts loads and
 * monitors. Actions write a shared value or go through a coordinator built for the occasion, and
 * their effect comes back as another render. Reactions wait for the first show event, so a view
 * that is only built loads nothing.
 */
#include "app/workspace/WorkspaceView.h"

#include "app/accounts/HostingAccountsStore.h"
#include "app/concurrency/Background.h"
#include "app/dock/DockJobStatusController.h"
#include "app/launching/LaunchResultsView.h"
#include "app/launching/TerminalCommandLauncher.h"
#include "app/platform/FileViewer.h"
#include "app/ui/DestructiveAlert.h"
#include "app/workspace/FolderOpenPanel.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/Reactor.h"
#include "app/ui/RelativeDateTicker.h"
#include "app/ui/RenderScheduler.h"
#include "app/ui/SplitterCollapseAnimation.h"
#include "app/ui/TextEditingKeys.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/HostingRemoteLookahead.h"
#include "app/workspace/RepositoryDropOverlay.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceVisibilityObserver.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/settings/WorktreeDefaultsSettingsView.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/repositories/RepositoryDetailModel.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryHealthInspectorSource.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/repositories/RepositoryInspectorView.h"
#include "app/workspace/sidebar/RepositorySwitchItem.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/liveupdates/ChatLiveUpdateMonitor.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/StorageProblemAlerts.h"
#include "core/PathForm.h"
#include "core/ToolLaunchResult.h"
#include "core/WorkspacePreferences.h"
#include "core/WorktreeOrganization.h"
#include "core/store/WorkspaceDatabaseState.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tandril {

namespace {

// Finds the button by its role, so the alert builders need to return only the box. The click
// handlers compare the clicked button with the result. Without a destructive button the result is
// null, which no clicked button equals, so nothing would be removed.
QAbstractButton* destructiveButton(QMessageBox* box)
{
    for (auto* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) return button;
    }
    return nullptr;
}

// Puts the width limits on a wrapper, so the content keeps its own size settings. A maximum of 0
// means no upper limit, which the detail pane uses. The wrapper has no parent yet: the splitter
// takes it over when it is added.
QWidget* paneHost(QWidget* content, int minimumWidth, int maximumWidth)
{
    auto* host = new QWidget;
    host->setMinimumWidth(minimumWidth);
    if (maximumWidth > 0) host->setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return host;
}

// Its bookmark's folder when it resolves, else its stored root.
void revealRepository(const Repository& repository)
{
    revealInFileViewer(QString::fromStdString(repository.resolvedURL().path));
}

// The stored root, even when the bookmark resolves elsewhere.
void copyRepositoryPath(const Repository& repository)
{
    QApplication::clipboard()->setText(QString::fromStdString(repository.location.projectRootPath));
}

} // namespace

// Fills in the stored values and the services only. The git operations, the clock, the open panel,
// the terminal opener and the watcher factories stay unset, and the view puts its live defaults in
// their place.
WorkspaceView::Environment WorkspaceView::Environment::make(std::shared_ptr<SharedValue> workspaceState,
                                                           const std::string& stateFileURL, LiveServices services)
{
    Environment environment;
    environment.workspaceState = std::move(workspaceState);
    environment.workspacePreferences = sharedWorkspacePreferences(stateFileURL);
    environment.organization = sharedWorktreeOrganization(stateFileURL);
    // The selection is built with the organization value, so that one has to be made first.
    environment.selection = sharedWorkspaceSelection(stateFileURL, environment.organization);
    // The accounts come from their own default file, whatever state file was passed in.
    environment.hostingAccounts = sharedHostingAccounts(defaultHostingAccountsFileURL());
    environment.services = std::move(services);
    return environment;
}

// The order of the body matters. Missing services are filled in first, because the panes and the
// health model are handed the clock, the accounts and the monitors' data. Then the panes are
// built, their sources connected and the reactions registered, and a first render gives the panes
// content before the window is shown.
WorkspaceView::WorkspaceView(Environment environment, ShellServices shell, QWidget* parent)
    : QWidget(parent)
    , environment_(std::move(environment))
    , shell_(shell)
    , model_(new TandrilModel(*environment_.services.dataClient, this))
    , presentation_(new WorkspacePresentationModel(this))
    , gitMonitor_(new GitLiveUpdateMonitor(environment_.services, this))
    , chatMonitor_(new ChatLiveUpdateMonitor(environment_.services, this))
    , brakelMonitor_(new BrakelConfigurationMonitor(
          [data = environment_.services.dataClient](const Repository& repository) {
              // The function captures the data client and not the view, so a read that runs on a
              // worker never touches a widget.
              return data->brakelConfiguration(repository);
          },
          environment_.makeDirectoryWatcher ? environment_.makeDirectoryWatcher : liveDirectoryContentsWatcherFactory(),
          environment_.services.scheduler, this))
    , taskDiscovery_(new TaskDiscoveryMonitor(
          [data = environment_.services.dataClient](const Repository& repository, const std::string& path,
                                                   std::stop_token stop) { return data->discoverTasks(repository, path, stop); },
          environment_.makeTaskFileWatcher ? environment_.makeTaskFileWatcher : TaskDefinitionFileWatcher::liveFactory(),
          environment_.services.scheduler, this))
    , renderScheduler_(new RenderScheduler([this] { render(); }, this))
    , reactionTimer_(new QTimer(this))
    , dateTicker_(new RelativeDateTicker(this))
    , reactor_(std::make_unique<Reactor>())
{
    setObjectName(QStringLiteral("workspaceView"));
    gitService_ = environment_.services.git;
    // Remembers whether the caller brought its own git operations. It has to be read before the
    // default below is put in, after which the pointer is never null.
    injectedGitOperations_ = environment_.git != nullptr;
    if (!environment_.git) {
        environment_.git = std::make_shared<RepositoryGitOperations>(
            RepositoryGitOperations::live(environment_.services.git));
    }
    if (!environment_.now) environment_.now = [] { return Date(std::chrono::system_clock::now()); };
    // The inspector dereferences this value without a check, so a missing one is replaced by an
    // empty value that lives in memory only.
    if (!environment_.hostingAccounts) {
        environment_.hostingAccounts = SharedValue::forKey(
            std::make_shared<InMemoryKey<HostingAccounts>>(QStringLiteral("noHostingAccounts"), HostingAccounts{}));
    }
    dockStatus_ = shell_.dockJobs;
    if (!dockStatus_) {
        // Without the shell's controller (tests, the gallery) runs never start a process.
        dockStatus_ = new DockJobStatusController(
            environment_.services.scheduler, DockJobRenderer::testValue(),
            [](const RunnableCommand& command, const Repository&, const WorktreeSnapshot&, const TerminalSettings&,
               const CommandRunModel::OutputHandler&, std::stop_token) {
                return ToolLaunchResult(command.name, ToolLaunchResult::Kind::failure, "No command runner");
            },
            std::make_shared<QSettings>(), this);
    }
    // One health model for the window: the inspector's pull-request models live as long as it.
    // The health refresh asks git for each worktree's remote one after the other; the lookahead
    // has the answers ready by the time it asks.
    remoteLookahead_ = std::make_shared<HostingRemoteLookahead>(environment_.services.dataClient->hostingRemote);
    // A copy of the data client, so that only the health model's remote lookups go through the
    // lookahead. Everything else that uses the shared client still asks directly.
    auto healthData = *environment_.services.dataClient;
    healthData.hostingRemote = remoteLookahead_->lookup();
    healthModel_ = new RepositoryHealthModel(std::move(healthData), environment_.services.scheduler, environment_.now, this);
    healthSource_ = new RepositoryHealthInspectorSource(healthModel_, this);
    agentWorktreeSearchPaths_ = sharedAgentWorktreeSearchPaths();
    groupAgentWorktrees_ = sharedGroupAgentWorktreesInSidebar();
    // The workspace's stored values besides its database, which has the recovery view.
    storageAlerts_ = new StorageProblemAlerts(this);
    storageAlerts_->watch(environment_.organization,
                          appText("organizationReadFailedTitle"),
                          appText("organizationSaveFailedTitle"));
    storageAlerts_->watch(environment_.hostingAccounts,
                          appText("hostingAccountsReadFailedTitle"),
                          appText("hostingAccountsSaveFailedTitle"));
    storageAlerts_->watch(environment_.workspacePreferences,
                          appText("preferencesReadFailedTitle"),
                          appText("preferencesSaveFailedTitle"));
    storageAlerts_->watch(environment_.selection,
                          appText("selectionReadFailedTitle"),
                          appText("selectionSaveFailedTitle"));
    // openSelectedWorktreeInTerminal calls this on a worker thread, so neither this default nor
    // one passed in may touch widgets.
    if (!environment_.openTerminal) {
        environment_.openTerminal = [](const std::string& command, ChatTerminalApplication terminal) {
            TerminalCommandLauncher::live().open(command, terminal);
        };
    }
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, namedColor(QStringLiteral("ContentBackground")));
    setPalette(background);
    setAcceptDrops(true);
    setMinimumSize(980, 620);

    // Read before the panes are built, because buildPanes ends by applying it. A user who never
    // toggled the inspector gets it shown.
    inspectorVisible_ = UserDefaults::open()->value(QString::fromLatin1(inspectorVisibleKey), true).toBool();
    buildPanes();
    // Ctrl+Backspace in the filter or a command field deletes a word there, not the worktree.
    new TextEditingKeyGuard(this);
    connectSources();
    registerReactions();
    // Starting a single-shot timer that is already running only restarts it, so several renders in
    // one turn lead to one evaluation of the reactions.
    reactionTimer_->setSingleShot(true);
    connect(reactionTimer_, &QTimer::timeout, this, &WorkspaceView::evaluateReactions);

    auto* platform = environment_.makeVisibilityPlatform ? environment_.makeVisibilityPlatform(this)
                                                         : new QtWorkspaceVisibilityPlatform(this);
    visibilityObserver_ = new WorkspaceVisibilityObserver(
        platform,
        [this](bool visible) {
            // A repeated report of the same state is dropped. After a real change the render leads
            // to the reactions, and the one that watches isWorkspaceVisible_ passes the new state
            // to the live monitors.
            if (isWorkspaceVisible_ == visible) return;
            isWorkspaceVisible_ = visible;
            dateTicker_->setWindowVisible(visible);
            scheduleRender();
        },
        this);
    // Fills the panes before the window is shown. No reaction follows from this render, since
    // appeared_ is set by the first show event.
    renderScheduler_->renderNow();
}

// Takes things down in dependency order: first what can still call back into the view, then the
// monitors, and last the widgets that read models which are deleted later as children of the view.
WorkspaceView::~WorkspaceView()
{
    // A pane still sliding ends where it was going, and that is what is saved.
    collapseAnimation_->finish();
    // The published actions lead back to this view, so the menu has to let go of them before the
    // view is gone.
    shell_.commandActions.withdraw(this);
    if (visibilityObserver_) visibilityObserver_->dismantle();
    // Dialogs are opened on window(), which need not be this view, so they are deleted here by
    // hand. It must happen while presentation_ still exists: the destroyed signal of
    // presentedDialog_ runs a handler that calls it.
    if (presentedDialog_) delete presentedDialog_.data();
    if (deletionAlert_) delete deletionAlert_.data();
    // The reactions stop before the monitors do, because a reaction that ran in between would
    // synchronize the monitors again.
    reactor_->stop();
    stopMonitors();
    // The sidebar view lets go of its model when it goes: it must go before the model does.
    delete sidebarView_;
    // The inspectors read the health model's pull-request models: they go first too.
    delete inspectorPages_;
    delete detailPages_;
}

// --- Building ---------------------------------------------------------------------------------

void WorkspaceView::buildPanes()
{
    // The widgets here are made without a parent. Adding them to a layout, a page stack or the
    // splitter gives them one, and with it an owner.
    toolbar_ = new WorkspaceToolbar;
    connect(toolbar_, &WorkspaceToolbar::toggleSidebarRequested, this, &WorkspaceView::toggleSidebar);
    connect(toolbar_, &WorkspaceToolbar::toggleInspectorRequested, this, &WorkspaceView::toggleInspector);
    connect(toolbar_, &WorkspaceToolbar::refreshRequested, this, [this] { refreshWorkspace(); });

    sidebarModel_ = new WorkspaceSidebarModel(this);
    sidebarView_ = new WorkspaceSidebarView(*sidebarModel_);
    sidebarView_->setClock(environment_.now);
    sidebarView_->setCallbacks(sidebarCallbacks());
    sidebarView_->setContrastPreference(shell_.contrast);
    sidebarHost_ = paneHost(sidebarView_, sidebarMinimumWidth, sidebarMaximumWidth);

    // Runs first because worktreeDetailView_ becomes the first detail page right below. The
    // repository page is added later, when a repository is first shown.
    buildWorktreeDetail();
    detailPages_ = new QStackedWidget;
    detailPages_->addWidget(worktreeDetailView_);
    detailHost_ = paneHost(detailPages_, detailMinimumWidth, 0);

    WorkspaceInspectorContentView::Handlers handlers;
    // A QPointer becomes null when the view is deleted, so a handler called late does nothing
    // instead of reaching a dead object.
    QPointer<WorkspaceView> self(this);
    handlers.togglePin = [self](const WorktreeSnapshot& worktree, const Repository& repository) {
        if (self) self->togglePin(worktree, repository);
    };
    handlers.removeWorktree = [self](const WorktreeSnapshot& worktree, const Repository& repository) {
        if (self) self->coordinator().requestWorktreeDeletion(worktree, repository);
    };
    // The whole chat index is reconciled, whichever worktree asked.
    handlers.refreshChats = [self](const WorktreeSnapshot&, std::function<void()> done) {
        // Whoever asked for the refresh waits for done, so it is called even when there is no view
        // left to do the work.
        if (!self) return done();
        self->chatMonitor_->reloadNow().whenFinished(std::move(done));
    };
    handlers.launchFailure = [self](const ToolLaunchResult& result) {
        if (self) self->showLaunchFailure(result);
    };
    handlers.openAccounts = [] { TandrilSettingsView::requestAndOpen(TandrilSettingsPane::accounts); };
    worktreeInspector_ = new WorkspaceInspectorContentView(healthSource_, std::move(handlers),
                                                           WorkspaceInspectorContentView::ChatLaunching::live());
    worktreeInspector_->setObjectName(QStringLiteral("workspaceWorktreeInspector"));
    inspectorPages_ = new QStackedWidget;
    // Only the worktree inspector exists from the start. renderInspector adds the repository
    // inspector the first time a repository page is shown.
    inspectorPages_->addWidget(worktreeInspector_);
    auto* inspector = inspectorPages_;
    inspectorHost_ = paneHost(inspector, inspectorMinimumWidth, inspectorMaximumWidth);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QString::fromLatin1(splitterStateKey));
    splitter_->setChildrenCollapsible(true);
    splitter_->addWidget(sidebarHost_);
    splitter_->addWidget(detailHost_);
    splitter_->addWidget(inspectorHost_);
    // The detail pane cannot be dragged shut. applyPaneVisibility relies on that: the width of a
    // hidden side pane goes to the detail pane, and the width of a shown one is taken from it.
    splitter_->setCollapsible(1, false);
    // The side panes keep their widths when the window is resized; the detail pane gives way.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // Starting widths for a window without a saved state. They add up to 1120, of which 238 is
    // 0.2125 and 280 is 0.25, the same shares applyPaneVisibility falls back to when it knows no
    // earlier width.
    splitter_->setSizes({238, 602, 280});
    QByteArray saved = UserDefaults::open()->value(QString::fromLatin1(splitterStateKey)).toByteArray();
    if (!saved.isEmpty()) splitter_->restoreState(saved);
    {
        // The widths to return to when a pane is shown again. A pane that was saved collapsed
        // gives 0 here, which applyPaneVisibility reads as no known width, so it uses a share of
        // the total.
        auto sizes = splitter_->sizes();
        lastSidebarWidth_ = sizes[0];
        lastInspectorWidth_ = sizes[2];
    }
    connect(splitter_, &QSplitter::splitterMoved, this, &WorkspaceView::splitterMoved);
    collapseAnimation_ = new SplitterCollapseAnimation(splitter_, this);

    statusBar_ = new WorkspaceStatusBar(environment_.now);
    dateTicker_->follow(statusBar_->refreshSegment(), [bar = statusBar_] { bar->tick(); });
    connect(statusBar_, &WorkspaceStatusBar::checkForUpdatesRequested, this, [this] { shell_.updateManager.checkForUpdates(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(splitter_, 1);
    layout->addWidget(statusBar_);

    dropOverlay_ = new RepositoryDropOverlay(this);
    // The inspector's visibility and the splitter state are stored under separate keys and can
    // disagree, so the restored widths are brought in line with the flags here.
    applyPaneVisibility();
}

void WorkspaceView::connectSources()
{
    // A changed value does not repaint anything by itself. A new value that render reads needs a
    // signal followed here or in one of the two functions called at the end, or it is drawn only
    // when something else happens to cause a render.
    auto follow = [this](auto* sender, auto signal) { renderScheduler_->follow(sender, signal); };
    follow(environment_.workspaceState.get(), &SharedValue::valueChanged);
    // The end of its load, even when it leaves the value as it was.
    follow(environment_.workspaceState.get(), &SharedValue::errorsChanged);
    follow(environment_.workspacePreferences.get(), &SharedValue::valueChanged);
    follow(environment_.organization.get(), &SharedValue::valueChanged);
    follow(environment_.selection.get(), &SharedValue::valueChanged);
    follow(agentWorktreeSearchPaths_.get(), &SharedValue::valueChanged);
    follow(groupAgentWorktrees_.get(), &SharedValue::valueChanged);
    // What background work delivers streams in, one result per turn: those renders are spaced.
    auto followStream = [this](auto* sender, auto signal) { renderScheduler_->followStream(sender, signal); };
    followStream(model_, &TandrilModel::worktreesByRepositoryIDChanged);
    followStream(model_, &TandrilModel::chatsByWorktreePathChanged);
    followStream(model_, &TandrilModel::errorsByRepositoryIDChanged);
    followStream(model_, &TandrilModel::refreshingRepositoryIDsChanged);
    followStream(model_, &TandrilModel::lastRefreshedAtByWorktreeIDChanged);
    followStream(model_, &TandrilModel::gitMetadataRevisionByRepositoryIDChanged);
    follow(presentation_, &WorkspacePresentationModel::worktreePendingDeletionChanged);
    follow(presentation_, &WorkspacePresentationModel::importingRepositoryNameChanged);
    follow(presentation_, &WorkspacePresentationModel::isPresentingOpenPanelChanged);
    follow(presentation_, &WorkspacePresentationModel::preparingWorktreeRepositoryIDsChanged);
    follow(presentation_, &WorkspacePresentationModel::worktreeSetupActivityByPathChanged);
    follow(presentation_, &WorkspacePresentationModel::destinationChanged);
    follow(&shell_.updateManager, &TandrilUpdateManager::availableUpdateChanged);
    followStream(healthModel_, &RepositoryHealthModel::changed);
    // Counted per worktree, so that the sidebar works out again only the stale marks of the
    // worktrees whose health facts changed.
    connect(healthModel_, &RepositoryHealthModel::worktreeFactsChanged, this,
            [this](const std::string& path) { ++healthVersionByPath_[path]; });
    connectDetailSources();
    connectLifecycleSources();
}

void WorkspaceView::registerReactions()
{
    // The load runs again whenever repositories are added, removed or reordered.
    reactor_->task<std::vector<Uuid>>(
        [this] {
            // Only the identifiers are compared. A load may store repaired repositories, and if
            // their other fields counted too, that write would start the load again.
            std::vector<Uuid> ids;
            for (const auto& repository : repositories()) ids.push_back(repository.id);
            return ids;
        },
        [this](const std::vector<Uuid>&) { return runWorkspaceLoad(); });
    registerLifecycleReactions();
    // One handler per watched value: each is computed at every render.
    reactor_->onChange<std::vector<Repository>>([this] { return repositories(); },
                                                [this](const auto&, const auto&) {
                                                    synchronizeLiveUpdateMonitors();
                                                    synchronizeDockJobs();
                                                });
    reactor_->onChange<SharedIdentity<std::set<std::string>>>([this] { return SharedIdentity{model_->sharedWorktreePaths()}; },
                                              [this](const auto&, const auto&) {
                                                  synchronizeLiveUpdateMonitors();
                                                  synchronizeDockJobs();
                                                  updateTaskDiscovery();
                                                  serveRequestedDockJob();
                                              });
    // Covers a window that is hidden or shown while its repositories and worktrees stay the same,
    // which the two handlers above would not notice.
    reactor_->onChange<bool>([this] { return isWorkspaceVisible_; },
                             [this](const bool&, const bool&) { synchronizeLiveUpdateMonitors(); });
    // The selected worktree alone: a repository written without a worktree change stays.
    reactor_->onChange<std::optional<std::string>>([this] { return selection().worktreeID; },
                                                   [this](const auto&, const auto&) { reconcileSelectedRepository(); });
    registerDetailReactions();
}

// --- State ------------------------------------------------------------------------------------

std::vector<Repository> WorkspaceView::repositories() const
{
    return environment_.workspaceState->get<WorkspaceDatabaseState>().repositories;
}

WorkspaceSelection WorkspaceView::selection() const
{
    return environment_.selection->get<WorkspaceSelection>();
}

// Replaces both identifiers in one locked write, so no reader sees a new repository paired with
// the old worktree. Nothing is checked here: an identifier that names nothing is stored as it is
// and simply does not resolve in selectionContext. The panes follow through the value's change
// signal.
void WorkspaceView::writeSelection(std::optional<Uuid> repositoryID, std::optional<std::string> worktreeID)
{
    WorkspaceSelection next{std::move(repositoryID), std::move(worktreeID)};
    environment_.selection->withLock([&](std::any& value) { value = next; });
}

// Uses resolve, so the result's list of all contexts is always empty. Code that needs the list has
// to call worktreeContexts below, which copies every visible worktree together with its
// repository.
WorkspaceSelectionContext WorkspaceView::selectionContext() const
{
    return WorkspaceSelectionContext::resolve(repositories(), model_->worktreesByRepositoryID(),
                                              environment_.workspacePreferences->get<WorkspacePreferences>().hiddenWorktreePaths,
                                              selection());
}

std::vector<WorktreeContext> WorkspaceView::worktreeContexts() const
{
    return tandril::worktreeContexts(repositories(), model_->worktreesByRepositoryID(),
                                     environment_.workspacePreferences->get<WorkspacePreferences>().hiddenWorktreePaths);
}

// Builds a new coordinator from the present values on each call. Its operations can outlast the
// view, so the functions it gets hold guarded pointers or the shared values themselves and check
// before they use an object that may be gone.
WorkspaceRepositoryCoordinator WorkspaceView::coordinator() const
{
    // This method is const, but the guarded pointer and the coordinator's context both need a
    // pointer to a non-const view.
    QPointer<WorkspaceView> self(const_cast<WorkspaceView*>(this));
    WorkspaceRepositoryCoordinator coordinator;
    coordinator.workspaceState = environment_.workspaceState;
    coordinator.workspacePreferences = environment_.workspacePreferences;
    coordinator.model = model_;
    coordinator.presentation = presentation_;
    coordinator.git = environment_.git;
    coordinator.openPanel = environment_.openPanel
                                ? environment_.openPanel
                                : OpenPanel([self](const OpenPanelRequest& request, auto done) {
                                      // Without a view the request is answered as cancelled, so
                                      // that the operation waiting for a folder comes to an end.
                                      if (!self) return done(std::nullopt);
                                      self->defaultOpenPanel(request, std::move(done));
                                  });
    // The functions keep the shared value and not a copy of the selection. Each call therefore
    // reads what is selected at that moment, which matters after a long git call during which the
    // user may have chosen something else.
    auto selectionValue = environment_.selection;
    coordinator.selectedRepositoryID = [selectionValue] { return selectionValue->get<WorkspaceSelection>().repositoryID; };
    coordinator.selectedWorktreeID = [selectionValue] { return selectionValue->get<WorkspaceSelection>().worktreeID; };
    coordinator.onSelect = [selectionValue](std::optional<Uuid> repositoryID, std::optional<std::string> worktreeID) {
        WorkspaceSelection next{std::move(repositoryID), std::move(worktreeID)};
        selectionValue->withLock([&](std::any& value) { value = next; });
    };
    // A load that finishes after the window's model was replaced leaves the selection alone.
    QPointer<TandrilModel> builtModel(model_);
    coordinator.shouldReconcileSelection = [self, builtModel] { return self && builtModel && self->model_ == builtModel; };
    QPointer<BrakelConfigurationMonitor> brakel(brakelMonitor_);
    coordinator.syncBrakelMonitor = [brakel](const std::vector<Repository>& repositories) {
        if (brakel) brakel->sync(repositories);
    };
    coordinator.reloadBrakelConfiguration = [brakel](const Repository& repository, auto done) {
        // With the monitor gone the task is already finished and done is never called, so a caller
        // may wait for the task but must not count on the handler.
        return brakel ? brakel->reload(repository, std::move(done)) : Task::finished();
    };
    coordinator.recordImport = [](ImportCompletionKind kind, bool succeeded, std::int64_t worktreeCount, double seconds) {
        using namespace ActivationTelemetry;
        ImportOperationKind operation = kind == ImportCompletionKind::existing       ? ImportOperationKind::existing
                                        : kind == ImportCompletionKind::newRepository ? ImportOperationKind::newRepository
                                                                                      : ImportOperationKind::unknown;
        // The gate on the user's usage-data setting is the sender's; the reported duration goes
        // along as the signal's value.
        const auto [payload, reported] = repositoryImportPayload(operation, succeeded, worktreeCount, seconds);
        send(repositoryImportCompleted, payload, reported);
    };
    QPointer<WorkspaceSidebarModel> sidebarModel(sidebarModel_);
    coordinator.clearSidebarFilter = [sidebarModel] {
        if (sidebarModel) sidebarModel->setFilter("");
    };
    coordinator.context = const_cast<WorkspaceView*>(this);
    return coordinator;
}

// --- Rendering --------------------------------------------------------------------------------

void WorkspaceView::scheduleRender()
{
    renderScheduler_->schedule();
}

void WorkspaceView::renderNow()
{
    renderScheduler_->renderNow();
    // Asked for now: the reactions too.
    if (reactionTimer_->isActive()) {
        // The render just above started this timer. It is stopped before the reactions run here,
        // or they would run a second time in the next turn.
        reactionTimer_->stop();
        evaluateReactions();
    }
}

void WorkspaceView::evaluateReactions()
{
    // Before the first show event nothing is evaluated, so a view that is built and never shown
    // starts no load.
    if (appeared_) reactor_->evaluate();
}

// For callers that have no resolved selection at hand. render passes its own context to the
// overload below, so that the selection is not resolved again for each part of the window.
WorkspaceToolbarContent WorkspaceView::toolbarContent() const
{
    return toolbarContent(selectionContext());
}

WorkspaceToolbarContent WorkspaceView::toolbarContent(const WorkspaceSelectionContext& context) const
{
    WorkspaceToolbarContent content;
    content.title.repository = context.selectedRepository;
    if (context.selectedWorktreeContext) content.title.worktree = context.selectedWorktreeContext->worktree;
    // One repository being refreshed is enough to disable the button for all of them, and so is an
    // empty workspace.
    content.isRefreshingDisabled = repositories().empty() || !model_->refreshingRepositoryIDs().empty();
    content.inspectorVisible = inspectorVisible_;
    content.sidebarVisible = sidebarVisible_;
    return content;
}

WorkspaceStatusBarInputs WorkspaceView::statusBarInputs() const
{
    return statusBarInputs(selectionContext());
}

WorkspaceStatusBarInputs WorkspaceView::statusBarInputs(const WorkspaceSelectionContext& context) const
{
    WorkspaceStatusBarInputs inputs;
    if (context.selectedWorktreeContext) {
        // The times are looked up by the worktree's path, which serves as its identifier. A
        // worktree that was never refreshed has no entry and leaves the time unset, and on a
        // repository page neither a time nor a running task is filled in.
        const auto& times = model_->lastRefreshedAtByWorktreeID();
        auto found = times.find(context.selectedWorktreeContext->worktree.path);
        if (found != times.end()) inputs.lastRefreshedAt = found->second;
        inputs.runningTask = activity_->runningTask(context.selectedWorktreeContext->worktree);
    }
    inputs.importingRepositoryName = presentation_->importingRepositoryName();
    inputs.showsUpdateAvailable = shell_.updateManager.availableUpdate().has_value();
    return inputs;
}

void WorkspaceView::render()
{
    // Resolved once: every pane and the menu read the same selection.
    const auto context = selectionContext();
    toolbar_->update(toolbarContent(context));
    statusBar_->setInputs(statusBarInputs(context));
    renderSidebar();
    renderDetail(context);
    renderInspector(context);
    renderDestination();
    renderDeletionAlert();
    applyPaneVisibility();
    // Only the active window publishes. A background window also renders when its data changes,
    // and it would otherwise replace the actions of the window in front.
    if (isActiveWindow()) shell_.commandActions.publish(this, commandActions(context));
    // Starting and restarting loads can take as long as the render itself while a large
    // workspace streams in, so they get the next turn.
    if (appeared_) reactionTimer_->start(0);
    // At this point the panes are up to date, but the reactions to this render are only scheduled
    // and have not run.
    emit rendered();
}

namespace {

// Compares first and copies only on a difference. A render without changes then costs comparisons
// alone, and the containers the sidebar already holds stay untouched.
template <class T>
void assignIfChanged(T& stored, const T& current)
{
    if (!(stored == current)) stored = current;
}

} // namespace

void WorkspaceView::renderSidebar()
{
    // In place and only what changed: the sidebar keeps the groups whose inputs stayed.
    sidebarView_->updateInputs([this](SidebarInputs& inputs) {
        const auto state = environment_.workspaceState->get<WorkspaceDatabaseState>();
        assignIfChanged(inputs.repositories, state.repositories);
        // The worktree lists are looked at only when the model's version has moved. Then the lists
        // of repositories that are no longer loaded are erased and the rest are compared one by
        // one, so a refresh of one repository out of twenty replaces one list.
        if (sidebarWorktreesVersion_ != model_->worktreesVersion()) {
            sidebarWorktreesVersion_ = model_->worktreesVersion();
            const auto& loaded = model_->worktreesByRepositoryID();
            std::erase_if(inputs.worktreesByRepositoryID, [&](const auto& entry) { return !loaded.contains(entry.first); });
            // The index operator creates an entry for a repository seen for the first time. One
            // that loaded without any worktrees is therefore present with an empty list, while one
            // that has not loaded is absent.
            for (const auto& [id, worktrees] : loaded) assignIfChanged(inputs.worktreesByRepositoryID[id], worktrees);
        }
        assignIfChanged(inputs.selection, selection());
        assignIfChanged(inputs.organization, environment_.organization->get<WorktreeOrganization>());
        const auto preferences = environment_.workspacePreferences->get<WorkspacePreferences>();
        assignIfChanged(inputs.hiddenWorktreePaths, preferences.hiddenWorktreePaths);
        assignIfChanged(inputs.collapsedRepositoryIDs, preferences.collapsedRepositoryIDs);
        assignIfChanged(inputs.errorsByRepositoryID, model_->errorsByRepositoryID());
        assignIfChanged(inputs.refreshingRepositoryIDs, model_->refreshingRepositoryIDs());
        const auto& preparing = presentation_->preparingWorktreeRepositoryIDs();
        assignIfChanged(inputs.preparingWorktreeRepositoryIDs, std::unordered_set<Uuid>(preparing.begin(), preparing.end()));
        assignIfChanged(inputs.worktreeSetupActivityByPath, presentation_->worktreeSetupActivityByPath());
        assignIfChanged(inputs.runningWorktreeIDs, dockStatus_->commandRunner().runningWorktreeIDs());
        inputs.groupAgentWorktreesInSidebar = groupAgentWorktrees_->get<bool>();
        assignIfChanged(inputs.agentWorktreeSearchPaths, agentWorktreeSearchPaths_->get<std::vector<AgentWorktreeSearchPath>>());
        // Installed on the first render only. The functions ask the health model each time they
        // are called, so they never go stale and need no replacing.
        if (!inputs.health.requests) {
            QPointer<RepositoryHealthModel> health(healthModel_);
            inputs.health.requests = [health](const WorktreeSnapshot& worktree) {
                return health ? health->requests(worktree.path) : std::vector<HostedPullRequest>();
            };
            inputs.health.mergedAncestorHeads = [health](const WorktreeSnapshot& worktree) {
                return health ? health->mergedAncestorHeads(worktree) : std::set<std::string>();
            };
            // A path whose facts never changed has no counter and reports 0. The first change
            // creates the counter and makes it 1, and each later change adds one, so comparing two
            // numbers tells whether a worktree has to be worked out again.
            inputs.health.versionOf = [this](const std::string& path) {
                const auto found = healthVersionByPath_.find(path);
                return found == healthVersionByPath_.end() ? std::uint64_t{0} : found->second;
            };
            inputs.health.version = 1;
        }
    });
}

SidebarCallbacks WorkspaceView::sidebarCallbacks()
{
    QPointer<WorkspaceView> self(this);
    // Wraps an action that takes the view as its first argument: calling the stored onHideWorktree
    // with a worktree runs the action with the view and that worktree, or does nothing once the
    // view is gone. The wrapper returns nothing, so it suits only callbacks without a result.
    auto whileAlive = [self](auto action) {
        return [self, action](auto&&... arguments) {
            if (self) action(*self, arguments...);
        };
    };
    SidebarCallbacks callbacks;
    callbacks.onSelect = whileAlive([](WorkspaceView& view, const WorkspaceSelection& selection) {
        view.writeSelection(selection.repositoryID, selection.worktreeID);
    });
    callbacks.onCollapsedRepositoryIDsChange = whileAlive([](WorkspaceView& view, const std::set<Uuid>& ids) {
        // The field is edited in place under the lock. Reading the preferences, changing the copy
        // and storing it whole could undo a change to another field made in between.
        view.environment_.workspacePreferences->withLock(
            [&](std::any& value) { std::any_cast<WorkspacePreferences&>(value).collapsedRepositoryIDs = ids; });
    });
    callbacks.onScrollOffsetChange = whileAlive([](WorkspaceView& view, double offset) {
        // An unchanged offset is not written, because every write of the organization can cause
        // another render, and a render could report the same offset again.
        if (view.environment_.organization->get<WorktreeOrganization>().sidebarScrollOffset == offset) return;
        view.environment_.organization->withLock(
            [&](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = offset; });
    });
    callbacks.onTogglePin = whileAlive([](WorkspaceView& view, const WorktreeSnapshot& worktree, const Repository& repository) {
        view.togglePin(worktree, repository);
    });
    callbacks.onOpenSelection = whileAlive([](WorkspaceView& view) { view.launchWorkspace(); });
    callbacks.onRemoveSelection = whileAlive([](WorkspaceView& view) {
        // The worktree comes first: the repository's removal is requested only when no worktree
        // resolves. With nothing selected the key does nothing.
        auto context = view.selectionContext();
        if (context.selectedWorktreeContext) {
            view.coordinator().requestWorktreeDeletion(context.selectedWorktreeContext->worktree,
                                                       context.selectedWorktreeContext->repository);
        } else if (context.selectedRepository) {
            view.coordinator().requestRepositoryRemoval(*context.selectedRepository);
        }
    });
    callbacks.onAddRepository = whileAlive([](WorkspaceView& view) { view.coordinator().addRepository(); });
    callbacks.onNewWorktree = whileAlive([](WorkspaceView& view, const Repository& repository) {
        view.coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    });
    callbacks.onRefreshRepository = whileAlive([](WorkspaceView& view, const Repository& repository) {
        view.refreshRepository(repository);
    });
    callbacks.onReselectRepository = whileAlive([](WorkspaceView& view, const Repository& repository) {
        view.coordinator().repairRepository(repository);
    });
    callbacks.onHideWorktree = whileAlive([](WorkspaceView& view, const WorktreeSnapshot& worktree) {
        view.coordinator().hideWorktree(worktree.path);
    });
    callbacks.onRequestWorktreeDeletion =
        whileAlive([](WorkspaceView& view, const WorktreeSnapshot& worktree, const Repository& repository) {
            view.coordinator().requestWorktreeDeletion(worktree, repository);
        });
    // This function and the next work on the repository alone, so they need no guard for the view.
    callbacks.onRevealRepository = revealRepository;
    callbacks.onCopyRepositoryPath = copyRepositoryPath;
    callbacks.onRequestRepositoryRemoval = whileAlive([](WorkspaceView& view, const Repository& repository) {
        view.coordinator().requestRepositoryRemoval(repository);
    });
    callbacks.onMoveRepositories =
        whileAlive([](WorkspaceView& view, const std::set<std::int64_t>& offsets, std::int64_t destination) {
            view.coordinator().moveRepositories(offsets, destination);
        });
    return callbacks;
}

QWidget* WorkspaceView::currentDetail() const
{
    return detailPages_->currentWidget();
}

void WorkspaceView::showRepositoryDetail(const Repository& repository)
{
    // The page is the repository's as long as it is selected: a change of one of its fields is
    // drawn in place, so the filter, the ticks and the scroll position stay.
    if (!repositoryDetailRepository_ || repositoryDetailRepository_->id != repository.id) {
        // The page goes before the model it reads. Both pointers get their new objects a few lines
        // below, before anything else uses them.
        delete repositoryDetail_;
        delete repositoryDetailModel_;
        repositoryDetailRepository_ = repository;
        repositoryDetailModel_ = new RepositoryDetailModel(repository, healthModel_, environment_.now, this);
        QPointer<WorkspaceView> self(this);
        QPointer<RepositoryDetailModel> pageModel(repositoryDetailModel_);
        // The repository as the page holds it now, not as it was when the page was made.
        auto refresh = [self, pageModel] {
            if (!self || !pageModel) return Task::finished();
            return self->model_->refreshRepository(pageModel->repository());
        };
        // The page starts with an empty configuration. updateRepositoryPageConfiguration is then
        // called with true for a new page and with false for one that is kept.
        repositoryDetail_ = new RepositoryDetailView(repositoryDetailModel_, BrakelConfigurationLoad(), refresh);
        repositoryDetail_->setObjectName(QStringLiteral("workspaceRepositoryDetail"));
        dateTicker_->follow(repositoryDetail_, [page = repositoryDetail_] { page->render(); });
        detailPages_->addWidget(repositoryDetail_);
        updateRepositoryPageConfiguration(repository, true);
    } else {
        repositoryDetailRepository_ = repository;
        updateRepositoryPageConfiguration(repository, false);
    }
    repositoryDetailModel_->setRepository(repository);
    const auto& worktrees = model_->worktreesByRepositoryID();
    auto found = worktrees.find(repository.id);
    // A repository whose worktrees have not loaded is given an empty list, the same as one that
    // has none.
    repositoryDetailModel_->setWorktrees(found == worktrees.end() ? std::vector<WorktreeSnapshot>() : found->second);
    repositoryDetailModel_->setOrganization(environment_.organization->get<WorktreeOrganization>());
    repositoryDetailModel_->setAgentWorktreeSearchPaths(
        agentWorktreeSearchPaths_->get<std::vector<AgentWorktreeSearchPath>>());
    detailPages_->setCurrentWidget(repositoryDetail_);
}

void WorkspaceView::renderDetail(const WorkspaceSelectionContext& context)
{
    // The repository page needs a repository and no resolved worktree. That includes a stored
    // worktree that is hidden or not loaded: its repository's page is shown instead. With nothing
    // selected at all the worktree view is used, with inputs that hold no worktree.
    if (context.selectedRepository && !context.selectedWorktreeContext) {
        showRepositoryDetail(*context.selectedRepository);
    } else {
        worktreeDetailView_->setInputs(detailInputs(context));
        detailPages_->setCurrentWidget(worktreeDetailView_);
    }
    renderRepositoryError(context);
}

QWidget* WorkspaceView::currentInspector() const
{
    return inspectorPages_->currentWidget();
}

void WorkspaceView::renderInspector(const WorkspaceSelectionContext& context)
{
    // The same test as in renderDetail, so the middle pane and the inspector always switch
    // together. A change to one condition has to be made in both.
    if (context.selectedRepository && !context.selectedWorktreeContext) {
        RepositoryInspectorView::Inputs inputs;
        inputs.repository = *context.selectedRepository;
        const auto& worktrees = model_->worktreesByRepositoryID();
        auto found = worktrees.find(context.selectedRepository->id);
        if (found != worktrees.end()) inputs.worktrees = found->second;
        inputs.organization = environment_.organization->get<WorktreeOrganization>();
        inputs.preferences = environment_.workspacePreferences->get<WorkspacePreferences>();
        inputs.agentWorktreeSearchPaths = agentWorktreeSearchPaths_->get<std::vector<AgentWorktreeSearchPath>>();
        // Created when first needed and then kept for all repositories. Unlike the detail page it
        // is not rebuilt for another repository but only given new inputs.
        if (!repositoryInspector_) {
            QPointer<WorkspaceView> self(this);
            auto writeOrganization = [self](const WorktreeOrganization& organization) {
                if (self) self->environment_.organization->set(organization);
            };
            repositoryInspector_ = new RepositoryInspectorView(
                std::move(inputs), healthModel_, std::move(writeOrganization),
                [] { TandrilSettingsView::requestAndOpen(TandrilSettingsPane::worktrees); }, environment_.now);
            repositoryInspector_->setObjectName(QStringLiteral("workspaceRepositoryInspector"));
            inspectorPages_->addWidget(repositoryInspector_);
        } else {
            repositoryInspector_->setInputs(std::move(inputs));
        }
        inspectorPages_->setCurrentWidget(repositoryInspector_);
        return;
    }

    WorkspaceInspectorContentView::Inputs inputs;
    if (context.selectedWorktreeContext) {
        inputs.context = WorkspaceInspectorContentView::Context{context.selectedWorktreeContext->repository,
                                                                context.selectedWorktreeContext->worktree};
        const auto& chats = model_->chatsByWorktreePath();
        auto found = chats.find(context.selectedWorktreeContext->worktree.path);
        if (found != chats.end()) inputs.chats = found->second;
    }
    inputs.organization = environment_.organization->get<WorktreeOrganization>();
    inputs.terminalSettings = environment_.workspacePreferences->get<WorkspacePreferences>().terminalSettings;
    inputs.hosting.accounts = hostingAccounts(*environment_.hostingAccounts);
    // A closed inspector counts as not visible even when the window is in front, so the hosting
    // part is told about both conditions at once.
    inputs.hosting.workspaceIsVisible = isWorkspaceVisible_ && inspectorVisible_;
    // Without a repository the revision is 0. Otherwise it is the model's counter for that
    // repository, which lets the inspector notice changed git data although the worktree itself
    // compares equal.
    inputs.hosting.gitMetadataRevision =
        context.selectedRepository ? model_->gitMetadataRevision(context.selectedRepository->id) : 0;
    worktreeInspector_->setInputs(inputs);
    inspectorPages_->setCurrentWidget(worktreeInspector_);
}

QMessageBox* WorkspaceView::makeRepositoryRemovalAlert(const RepositoryRemovalAlert& alert, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("repositoryRemovalAlert"));
    // A message box guesses the text format by default, so a name that looks like markup would be
    // drawn as formatted text. Plain text shows it as it is written.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.message));
    // A single ampersand in a button's label marks the next letter as its shortcut and is not
    // drawn. A label with the name R&D would show as RD, and R&&D shows as R&D.
    styleAsDestructive(
        box->addButton(QString::fromStdString(alert.removeLabel).replace('&', "&&"), QMessageBox::DestructiveRole));
    makeCancelTheDefault(
        box, box->addButton(QString::fromStdString(alert.cancelLabel).replace('&', "&&"), QMessageBox::RejectRole));
    return box;
}

QMessageBox* WorkspaceView::makeWorktreeDeletionAlert(const WorktreeDeletionRequest& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("worktreeDeletionAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setText(request.alertTitle());
    box->setInformativeText(request.alertMessage());
    styleAsDestructive(box->addButton(WorktreeDeletionRequest::deleteActionTitle(), QMessageBox::DestructiveRole));
    // Cancel becomes the default button, so pressing Return without reading does not delete the
    // worktree.
    makeCancelTheDefault(box, box->addButton(appText("cancelAction"), QMessageBox::RejectRole));
    return box;
}

// Null while no dialog is up, and also once the dialog has deleted itself.
QDialog* WorkspaceView::presentedDialog() const
{
    return presentedDialog_.data();
}

QDialog* WorkspaceView::deletionAlert() const
{
    return deletionAlert_.data();
}

void WorkspaceView::renderDestination()
{
    const auto& destination = presentation_->destination();
    std::optional<DestinationIdentity> wanted;
    if (destination) wanted = destinationIdentity(*destination);
    // Compares the identity and not the content, so a render during an open dialog leaves it
    // alone. When the user closes the dialog its destination is cleared, the next render finds a
    // difference here and forgets the old identity, and the same destination can then be presented
    // again.
    if (wanted == presentedIdentity_) return;
    if (presentedDialog_) {
        // Replaced by the program: its closing must not clear the new destination.
        QDialog* old = presentedDialog_.data();
        presentedDialog_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    presentedIdentity_ = wanted;
    if (!destination) return;
    // Copied, so that the dialog's signals name the destination it was opened for, whatever is
    // being presented by the time they arrive.
    const DestinationIdentity identity = *wanted;
    QDialog* dialog = nullptr;
    // A dialog that goes away by itself (closed, deleted) clears its destination.
    auto dismiss = [this, identity] { presentation_->dismissDestination(identity); };
    if (const auto* results = std::get_if<LaunchResultState>(&*destination)) {
        dialog = new LaunchResultsView(results->results, window());
    } else if (const auto* alert = std::get_if<RepositoryRemovalAlert>(&*destination)) {
        auto* box = makeRepositoryRemovalAlert(*alert, window());
        QAbstractButton* remove = destructiveButton(box);
        // Copied out because alert points into the destination, and the handler dismisses that
        // before it uses the identifier.
        Uuid repositoryID = alert->repository.id;
        connect(box, &QMessageBox::buttonClicked, this, [this, remove, repositoryID, identity](QAbstractButton* button) {
            // Dismissed before the removal starts, so that a destination the removal may present
            // itself is not cleared by this handler.
            presentation_->dismissDestination(identity);
            if (button == remove) removeRepositoryAfterAlert(repositoryID);
        });
        dialog = box;
    } else if (const auto* sheet = std::get_if<NewWorktreeDestination>(&*destination)) {
        dialog = makeNewWorktreeSheet(*sheet);
    }
    dialog->setObjectName(QStringLiteral("workspaceDestinationDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Both signals are needed. Closing sends finished, while a dialog that is deleted without
    // being closed, as in the view's destructor, sends only destroyed. After an ordinary close the
    // handler runs twice with the same identity.
    connect(dialog, &QDialog::finished, this, dismiss);
    connect(dialog, &QObject::destroyed, this, dismiss);
    presentedDialog_ = dialog;
    // Returns at once and starts no event loop of its own. The answer arrives later through the
    // signals connected above.
    dialog->open();
}

void WorkspaceView::renderDeletionAlert()
{
    const auto& request = presentation_->worktreePendingDeletion();
    if (!request) {
        if (deletionAlert_) {
            QDialog* old = deletionAlert_.data();
            deletionAlert_ = nullptr;
            // Disconnected before it is closed, because closing would otherwise run the finished
            // handler and write to the presentation model in the middle of a render.
            old->disconnect(this);
            old->close();
        }
        return;
    }
    if (deletionAlert_) return;
    auto* box = makeWorktreeDeletionAlert(*request, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QAbstractButton* remove = destructiveButton(box);
    // A copy, because the request in the presentation model is cleared when the box finishes. The
    // deletion must act on exactly the worktree that the user was asked about.
    WorktreeDeletionRequest confirmed = *request;
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, confirmed](QAbstractButton* button) {
        // The dirty flag becomes the force argument. A worktree that was unmodified when the
        // request was made is deleted without force, and git then refuses if files have been
        // changed since, so that work is not lost silently.
        if (button == remove) coordinator().deleteWorktree(confirmed.worktree, confirmed.repository, confirmed.isDirty);
    });
    // Runs however the box was closed. Without it the pending request would stay set, and the next
    // render would open the alert again.
    connect(box, &QDialog::finished, this, [this] {
        deletionAlert_ = nullptr;
        presentation_->setWorktreePendingDeletion(std::nullopt);
    });
    deletionAlert_ = box;
    box->open();
}

// --- Panes ------------------------------------------------------------------------------------

void WorkspaceView::applyPaneVisibility(bool animated)
{
    // A pane that is sliding gets there first; a new toggle finishes the slide at once.
    if (collapseAnimation_->isRunning()) {
        if (!animated) return;
        collapseAnimation_->finish();
    }
    // The order is sidebar, detail, inspector, as the panes were added to the splitter.
    QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 3) return;
    int total = sizes[0] + sizes[1] + sizes[2];
    // Before the window has been laid out all widths can be 0, and there is nothing to divide yet.
    // A later render applies the flags.
    if (total <= 0) return;
    bool changed = false;
    // Moves width between a side pane and the detail pane, so the total stays the same. From 238,
    // 602 and 280, hiding the sidebar gives 0, 840 and 280 and remembers 238. Showing it again
    // takes the 238 back, within the pane's limits. A pane that already matches its flag is left
    // alone, so a width the user chose stays.
    auto apply = [&](int index, bool visible, int& last, double fraction, int minimum, int maximum) {
        if (!visible && sizes[index] > 0) {
            last = sizes[index];
            sizes[1] += sizes[index];
            sizes[index] = 0;
            changed = true;
        } else if (visible && sizes[index] == 0) {
            // Without a remembered width the pane gets its share of the total: with 1000 in all
            // and a fraction of 0.25 that is 250, before the limits below are applied.
            int width = last > 0 ? last : static_cast<int>(total * fraction);
            width = std::clamp(width, minimum, maximum);
            // First the width is cut to what the detail pane can give without falling below its
            // own minimum. The side pane's minimum is checked last and therefore wins, so in a
            // narrow window the detail pane is the one that ends up too small.
            width = std::min(width, std::max(0, sizes[1] - detailMinimumWidth));
            if (width < minimum) width = minimum;
            sizes[1] -= width;
            sizes[index] = width;
            changed = true;
        }
    };
    // The sidebar is settled first. The inspector's turn then starts from the detail width that is
    // left over.
    apply(0, sidebarVisible_, lastSidebarWidth_, 0.2125, sidebarMinimumWidth, sidebarMaximumWidth);
    apply(2, inspectorVisible_, lastInspectorWidth_, 0.25, inspectorMinimumWidth, inspectorMaximumWidth);
    // This is the usual way out of a render, and it keeps each render from writing the splitter
    // state to the settings.
    if (!changed) return;
    // While this is set, splitterMoved ignores the moves, which would otherwise be taken for the
    // user dragging a divider. During a slide it stays set until the animation has ended, and only
    // the final widths are saved.
    applyingVisibility_ = true;
    if (animated) {
        collapseAnimation_->animateTo(sizes, [this] {
            applyingVisibility_ = false;
            saveSplitterState();
        });
        return;
    }
    splitter_->setSizes(sizes);
    applyingVisibility_ = false;
    saveSplitterState();
}

void WorkspaceView::splitterMoved()
{
    if (applyingVisibility_) return;
    QList<int> sizes = splitter_->sizes();
    // A divider dragged to the edge collapses its pane: the visibility follows.
    bool sidebar = sizes[0] > 0;
    bool inspector = sizes[2] > 0;
    // Only a width above 0 is remembered, so a pane dragged shut returns with the width it had
    // before it collapsed.
    if (sidebar) lastSidebarWidth_ = sizes[0];
    if (inspector) lastInspectorWidth_ = sizes[2];
    if (sidebar != sidebarVisible_ || inspector != inspectorVisible_) {
        sidebarVisible_ = sidebar;
        // Only the inspector's visibility has a key of its own in the settings, so a change of the
        // sidebar alone writes nothing here.
        if (inspector != inspectorVisible_) {
            inspectorVisible_ = inspector;
            UserDefaults::write([visible = inspectorVisible_](QSettings& settings) {
                settings.setValue(QString::fromLatin1(inspectorVisibleKey), visible);
            });
        }
        scheduleRender();
    }
    saveSplitterState();
}

void WorkspaceView::saveSplitterState() const
{
    // The state is taken now and handed to the writer by value, so the write does not need the
    // splitter.
    UserDefaults::write([state = splitter_->saveState()](QSettings& settings) {
        settings.setValue(QString::fromLatin1(splitterStateKey), state);
    });
}

void WorkspaceView::toggleSidebar()
{
    // The slide starts before the render is scheduled. That render applies the visibility again
    // without animation and returns early while the slide is running, so it does not cut it short.
    sidebarVisible_ = !sidebarVisible_;
    applyPaneVisibility(true);
    scheduleRender();
}

void WorkspaceView::toggleInspector()
{
    inspectorVisible_ = !inspectorVisible_;
    // Written at the toggle and not at the end of the slide, so the choice is kept even when the
    // window closes in between.
    UserDefaults::write([visible = inspectorVisible_](QSettings& settings) {
        settings.setValue(QString::fromLatin1(inspectorVisibleKey), visible);
    });
    applyPaneVisibility(true);
    scheduleRender();
}

// --- Lifecycle --------------------------------------------------------------------------------

void WorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!appeared_) {
        // Set before anything else, because rendering starts the reactions only when this is true,
        // and the first load depends on them.
        appeared_ = true;
        appear();
        // The first frame shows the content at once, and its paint gets a turn of its own: later
        // renders wait until the window is exposed (a tenth of a second at most). A workspace
        // still loading is not shown as an empty one meanwhile.
        if (environment_.workspaceState->isLoading()) {
            scheduleRender();
        } else {
            renderNow();
        }
        if (auto* handle = window()->windowHandle()) {
            // Renders are held back only when there is a native window, since its expose event is
            // what releases them. The time limit covers a window that is never exposed.
            renderScheduler_->holdFor(std::chrono::milliseconds(100));
            handle->installEventFilter(this);
        }
    }
}

void WorkspaceView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window hides spontaneously and stays: only a real hide or close is leaving.
    if (!event->spontaneous() && appeared_) disappear();
}

bool WorkspaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == window()->windowHandle()) {
        // Only the first expose counts, so the filter removes itself before the held renders are
        // released. The event is passed on and not swallowed.
        watched->removeEventFilter(this);
        renderScheduler_->release();
    }
    return QWidget::eventFilter(watched, event);
}

bool WorkspaceView::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // With no focus widget Qt would hand the keyboard to the first widget that takes Tab, the
        // sidebar's filter field, where the user's next keys would land unasked.
        if (QWidget* top = window(); !top->focusWidget()) top->setFocus(Qt::ActiveWindowFocusReason);
        scheduleRender();
        // Published at once and not left to the scheduled render, so a shortcut pressed right
        // after the switch already acts on this window.
        shell_.commandActions.publish(this, commandActions());
        synchronizeLiveUpdateMonitors();
    } else if (event->type() == QEvent::WindowDeactivate) {
        // Once another window is in front, the menu must not keep acting on this one.
        shell_.commandActions.withdraw(this);
    }
    return QWidget::event(event);
}

// Returns a task of its own and not the load's, so that whoever waits for it also gets the
// follow-up steps done. Cancelling it cancels the load, and the end of the load ends it in every
// case.
Task WorkspaceView::runWorkspaceLoad()
{
    Task task;
    QPointer<TandrilModel> loadedModel(model_);
    Task load = coordinator().loadWorkspace();
    task.onCancel([load] { load.cancel(); });
    QPointer<WorkspaceView> self(this);
    load.whenFinished([self, task, loadedModel] {
        // A cancelled load, or one that belongs to a model since replaced, does not mark the
        // workspace as loaded and starts none of the work that relies on loaded worktrees.
        if (self && !task.isCancelled() && loadedModel == self->model_) {
            self->hasLoadedWorkspace_ = true;
            self->synchronizeDockJobs();
            self->serveRequestedDockJob();
            self->updateTaskDiscovery();
            self->synchronizeLiveUpdateMonitors();
            self->scheduleRender();
        }
        // Outside the condition, so that a cancelled or outdated load also releases whoever waits
        // for the task.
        task.finish();
    });
    return task;
}

void WorkspaceView::synchronizeLiveUpdateMonitors()
{
    // Each call hands both monitors the complete current state and no differences, so it may be
    // called from any of the places that notice a change. The callbacks guard the model, because a
    // monitor can report after the model is gone.
    QPointer<TandrilModel> model(model_);
    gitMonitor_->update(repositories(), isWorkspaceVisible_, [model](const Repository& repository, const ChangedPaths& paths) {
        return model ? model->refreshChangedWorktrees(repository, paths) : Task::finished();
    });
    chatMonitor_->update(model_->worktreePaths(), isWorkspaceVisible_, [model](const TandrilModel::ChatTable& chats) {
        if (model) model->updateChats(chats);
    });
}

void WorkspaceView::reconcileSelectedRepository()
{
    auto context = selectionContext();
    auto current = selection();
    // Corrects a selection whose worktree belongs to another repository than the one stored:
    // repository A with a path found in B becomes B with the same path. A worktree that does not
    // resolve changes nothing. The worktree identifier stays as it was, so the reaction that
    // called this is not set off again.
    if (context.selectedWorktreeContext && current.repositoryID != context.selectedWorktreeContext->repository.id) {
        writeSelection(context.selectedWorktreeContext->repository.id, current.worktreeID);
    }
    updateTaskDiscovery();
}

void WorkspaceView::stopMonitors()
{
    // Cleared before the monitors stop, so a synchronization that still comes in tells them that
    // the window is hidden.
    isWorkspaceVisible_ = false;
    dateTicker_->setWindowVisible(false);
    remoteLookahead_->stop();
    gitMonitor_->stop();
    chatMonitor_->stop();
    brakelMonitor_->stop();
    taskDiscovery_->stop();
}

// --- Operations -------------------------------------------------------------------------------

void WorkspaceView::togglePin(const WorktreeSnapshot& worktree, const Repository& repository)
{
    // The primary worktree cannot be pinned, and asking for it is ignored without a message.
    if (worktree.isPrimary()) return;
    // The old state is read inside the same lock that writes the new one, so two quick toggles
    // cancel each other out and neither works from an outdated value.
    environment_.organization->withLock([&](std::any& value) {
        auto& organization = std::any_cast<WorktreeOrganization&>(value);
        organization.editOptions(repository.id, [&](RepositoryWorktreeOptions& options) {
            options.setPinned(!options.pinnedPaths.contains(worktree.path), worktree.path);
        });
    });
}

void WorkspaceView::showLaunchFailure(const ToolLaunchResult& result)
{
    // The failure is wrapped as a list with one result and stored as the destination. The dialog
    // itself opens in the render that this change causes.
    LaunchResultState state;
    state.results.push_back(result);
    presentation_->setDestination(Destination(std::move(state)));
}

// Copies the path, the settings and the opener on the main thread, so the worker never reads the
// view or the shared values. Success shows nothing and a failure is presented as a launch result.
// Without a selected worktree the returned task has already finished.
Task WorkspaceView::openSelectedWorktreeInTerminal()
{
    auto context = selectionContext().selectedWorktreeContext;
    if (!context) return Task::finished();
    std::string path = context->worktree.path;
    auto settings = environment_.workspacePreferences->get<WorkspacePreferences>().terminalSettings;
    auto terminal = settings.chatTerminalApplication;
    auto open = environment_.openTerminal;
    QPointer<WorkspaceView> self(this);
    return runInBackground<bool>(
        this,
        [open, path, settings, terminal](std::stop_token) {
            // The shell may come from the password database: read off the main thread.
            open(TerminalCommandLauncher::worktreeShellCommand(path, settings, Subprocess::currentEnvironment()), terminal);
            // The value carries no information. It only marks that opening did not throw, which
            // the completion below tells by whether a value is there.
            return true;
        },
        [self, terminal](Outcome<bool> outcome) {
            if (!self || outcome.value) return;
            self->showLaunchFailure(ToolLaunchResult(std::string(displayName(terminal)), ToolLaunchResult::Kind::failure,
                                                     describeError(outcome.error)));
        },
        WorkPriority::userInitiated);
}

bool WorkspaceView::handleDroppedURLs(const QList<QUrl>& urls)
{
    return coordinator().handleDroppedURLs(urls);
}

WorkspaceCommandActions WorkspaceView::commandActions()
{
    return commandActions(selectionContext());
}

// Builds the menu's actions and the flags that enable them. The flags describe this moment and are
// refreshed by the next publish, while the actions look at the selection again when they run.
WorkspaceCommandActions WorkspaceView::commandActions(const WorkspaceSelectionContext& context)
{
    QPointer<WorkspaceView> self(this);
    // This reference and W serve only the flags and names computed in this call. No action
    // captures them, since the reference would not outlive the context.
    const auto& R = context.selectedRepository;
    std::optional<WorktreeSnapshot> W;
    if (context.selectedWorktreeContext) W = context.selectedWorktreeContext->worktree;
    auto state = environment_.workspaceState->get<WorkspaceDatabaseState>();
    auto organization = environment_.organization->get<WorktreeOrganization>();
    auto preferences = environment_.workspacePreferences->get<WorkspacePreferences>();

    WorkspaceCommandActions actions;
    // Each action looks its target up again when it runs, so a stale menu acts on the present.
    auto current = [self]() -> WorkspaceSelectionContext {
        // Without a view the context is empty, so each action that depends on it finds no target
        // and does nothing.
        return self ? self->selectionContext() : WorkspaceSelectionContext{};
    };
    actions.addRepository = [self] {
        if (self) self->coordinator().addRepository();
    };
    actions.newWorktree = [self, current] {
        if (auto repository = current().selectedRepository; self && repository) {
            self->coordinator().presentNewWorktree(*repository, NewWorktreeInitialFocus::name);
        }
    };
    actions.newWorktreeFromBranch = [self, current] {
        if (auto repository = current().selectedRepository; self && repository) {
            self->coordinator().presentNewWorktree(*repository, NewWorktreeInitialFocus::startingPoint);
        }
    };
    actions.refresh = [self] {
        if (self) self->refreshWorkspace();
    };
    actions.launchWorkspace = [self] {
        if (self) self->launchWorkspace();
    };
    actions.revealRepository = [current] {
        if (auto repository = current().selectedRepository) revealRepository(*repository);
    };
    actions.copyRepositoryPath = [current] {
        if (auto repository = current().selectedRepository) copyRepositoryPath(*repository);
    };
    // Acts on the selection when it runs, like every other action.
    actions.showRepositoryInfo = [self, current] {
        // Clearing the worktree is what brings up the repository page, even when a worktree was
        // selected until now.
        if (auto repository = current().selectedRepository; self && repository) self->writeSelection(repository->id, std::nullopt);
    };
    actions.configureRepositoryCommands = [self] {
        if (self) self->configureRepositoryCommands();
    };
    actions.switchToWorktree = [self](const std::string& worktreeID) {
        if (self) self->selectWorktree(worktreeID);
    };
    actions.revealWorktree = [current] {
        if (auto context = current().selectedWorktreeContext) {
            revealInFileViewer(QString::fromStdString(context->worktree.path));
        }
    };
    actions.openWorktreeInTerminal = [self] {
        if (self) self->openSelectedWorktreeInTerminal();
    };
    actions.hideWorktree = [self, current] {
        if (auto context = current().selectedWorktreeContext; self && context) {
            self->coordinator().hideWorktree(context->worktree.path);
        }
    };
    actions.togglePin = [self, current] {
        if (auto context = current().selectedWorktreeContext; self && context) {
            self->togglePin(context->worktree, context->repository);
        }
    };
    // Both must be selected, because pinned paths are kept separately for each repository.
    actions.isPinned = R && W && organization.options(R->id).pinnedPaths.contains(W->path);
    actions.deleteWorktree = [self, current] {
        if (auto context = current().selectedWorktreeContext; self && context) {
            self->coordinator().requestWorktreeDeletion(context->worktree, context->repository);
        }
    };
    actions.removeRepository = [self, current] {
        if (auto repository = current().selectedRepository; self && repository) {
            self->coordinator().requestRepositoryRemoval(*repository);
        }
    };
    actions.toggleInspector = [self] {
        if (self) self->toggleInspector();
    };
    actions.focusFilter = [self] {
        if (self) self->sidebarView_->setFilterFocused(true);
    };
    actions.openTools = [self] {
        if (self) self->openToolSettings();
    };

    // These figures are counts alone, without names or paths. They come from the unfiltered lists,
    // so hidden worktrees are counted too.
    actions.supportDiagnostics.repositoryCount = static_cast<std::int64_t>(state.repositories.size());
    for (const auto& repository : state.repositories) {
        auto found = model_->worktreesByRepositoryID().find(repository.id);
        std::int64_t count = found == model_->worktreesByRepositoryID().end() ? 0 : static_cast<std::int64_t>(found->second.size());
        // Added before the check below skips the repository, so the list keeps one entry for each
        // repository. With three worktrees in the first and the second not loaded it reads 3 and
        // 0, and the chat list holds three entries, one for each loaded worktree.
        actions.supportDiagnostics.worktreeCountsByRepository.push_back(count);
        if (found == model_->worktreesByRepositoryID().end()) continue;
        for (const auto& snapshot : found->second) {
            auto chats = model_->chatsByWorktreePath().find(snapshot.path);
            actions.supportDiagnostics.chatCountsByWorktree.push_back(
                chats == model_->chatsByWorktreePath().end() ? 0 : static_cast<std::int64_t>(chats->second.size()));
        }
    }
    // Means a selected worktree. A repository selected on its own leaves this false and is covered
    // by canTargetRepository.
    actions.hasSelection = W.has_value();
    if (R) actions.repositoryName = R->name;
    if (R) {
        // Only visible worktrees are offered for switching, because a hidden one would not resolve
        // after it was selected.
        actions.repositorySwitchItems = RepositorySwitchItem::items(
            WorkspaceSidebarModel::visibleWorktrees(*R, model_->worktreesByRepositoryID(), preferences.hiddenWorktreePaths),
            selection().worktreeID);
    }
    actions.canTargetRepository = R.has_value();
    actions.canCreateWorktree = R.has_value();
    // Git does not remove a repository's main worktree, so the action is not offered for it.
    actions.canDeleteWorktree = W && !W->isPrimary();
    actions.canLaunchWorkspace = W && !state.tools.empty() && !activity_->hasRunningToolLaunch();
    // The same rule as the toolbar's refresh button, stated the other way round. The two have to
    // stay in step.
    actions.canRefreshRepositories = !state.repositories.empty() && model_->refreshingRepositoryIDs().empty();
    actions.canToggleInspector = true;
    actions.inspectorVisible = inspectorVisible_;
    return actions;
}

// --- Drop target ------------------------------------------------------------------------------

void WorkspaceView::setDropTargeted(bool targeted)
{
    isDropTargeted_ = targeted;
    // The overlay belongs to no layout, so it is fitted to the view here and again at each resize.
    // It is raised when shown, or the panes could cover it.
    dropOverlay_->setGeometry(rect());
    if (targeted) dropOverlay_->raise();
    dropOverlay_->setTargeted(targeted);
}

void WorkspaceView::dragEnterEvent(QDragEnterEvent* event)
{
    // An enter event that is not accepted brings no move or drop events afterwards. What the links
    // point to is not examined until the drop.
    if (!event->mimeData()->hasUrls()) return;
    setDropTargeted(true);
    event->acceptProposedAction();
}

void WorkspaceView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void WorkspaceView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void WorkspaceView::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the overlay has to be taken away here as well.
    setDropTargeted(false);
    // The coordinator's answer decides what the drag's source is told: true accepts the drop, and
    // false reports that nothing was taken.
    if (handleDroppedURLs(event->mimeData()->urls())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void WorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    dropOverlay_->setGeometry(rect());
}

void WorkspaceView::defaultOpenPanel(const OpenPanelRequest& request, std::function<void(std::optional<std::string>)> done)
{
    // Serves the coordinator when the environment brings no panel of its own. It passes the window
    // as the panel's parent.
    FolderOpenPanel::open(request, window(), std::move(done));
}

} // namespace tandril
