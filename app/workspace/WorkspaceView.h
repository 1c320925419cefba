#pragma once

// The workspace window's content: toolbar, the three panes (sidebar, detail, inspector) in one
// splitter, the status bar, the window's sheets and alerts, and the drop target for folders.
// It owns the window's models for its lifetime and renders them in one coalesced step: every
// observed change schedules a render, which recomputes the selection context, toolbar content,
// status inputs, pane inputs and menu actions, and runs the reactor's keyed tasks and change
// handlers. Every git, file and store call runs on the worker pool.

#include <QTimer>
#include <QWidget>

#include "app/concurrency/Task.h"
#include "app/dock/DockJobStatus.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/WorkToFinish.h"
#include "app/workspace/RepositoryHealthLoadID.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/WorkspaceActivityModel.h"
#include "app/workspace/commands/WorkspaceDetailView.h"
#include "app/launching/ToolSuggestion.h"
#include "app/workspace/WorkspacePresentationModel.h"
#include "app/workspace/WorkspaceRepositoryCoordinator.h"
#include "app/workspace/WorkspaceSelectionContext.h"
#include "app/workspace/commands/TaskDefinitionFileWatcher.h"
#include "app/workspace/worktrees/DirectoryContentsWatcher.h"
#include "app/workspace/sidebar/SidebarInputs.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"
#include "core/TerminalApplication.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QDialog;
class QLabel;
class QMessageBox;
class QSplitter;
class QStackedWidget;

namespace tandril {

class BrakelConfigurationMonitor;
class ChatLiveUpdateMonitor;
class DockJobStatusController;
struct WorkspaceDatabaseState;
class GitLiveUpdateMonitor;
class HostingRemoteLookahead;
class Reactor;
class RepositoryHealthInspectorSource;
class RepositoryDetailModel;
class RepositoryDropOverlay;
class RepositoryDetailView;
class RepositoryHealthModel;
class RepositoryInspectorView;
class NewWorktreeSheet;
class RelativeDateTicker;
class RenderScheduler;
class RepositorySidebarErrorView;
class SharedValue;
class SplitterCollapseAnimation;
class StorageProblemAlerts;
class TandrilModel;
class TaskDiscoveryMonitor;
class TandrilUpdateManager;
class WorkspaceSidebarModel;
class WorkspaceInspectorContentView;
class WorkspaceSidebarView;
class WorkspaceVisibilityObserver;
class WorkspaceVisibilityPlatform;

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* splitterStateKey = "Tandril.WorkspaceSplitView";
    static constexpr const char* inspectorVisibleKey = "inspectorVisible";
    static constexpr int sidebarMinimumWidth = 220;
    static constexpr int sidebarMaximumWidth = 520;
    static constexpr int detailMinimumWidth = 400;
    static constexpr int inspectorMinimumWidth = 240;
    static constexpr int inspectorMaximumWidth = 640;

    // What the composition root hands the window.
    struct Environment {
        std::shared_ptr<SharedValue> workspaceState;       // WorkspaceDatabaseState
        std::shared_ptr<SharedValue> workspacePreferences; // WorkspacePreferences
        std::shared_ptr<SharedValue> organization;         // WorktreeOrganization
        std::shared_ptr<SharedValue> selection;            // WorkspaceSelection
        std::shared_ptr<SharedValue> hostingAccounts;      // HostingAccounts; empty: none connected
        LiveServices services;
        // The coordinator's git calls; empty: over services.git.
        std::shared_ptr<const RepositoryGitOperations> git;
        // Empty: window-modal folder dialogs.
        OpenPanel openPanel;
        std::function<Date()> now;
        // Empty: the real window's visibility.
        std::function<WorkspaceVisibilityPlatform*(QWidget* view)> makeVisibilityPlatform;
        // Opens a command in a terminal; throws the launcher's error.
        std::function<void(const std::string& command, ChatTerminalApplication terminal)> openTerminal;
        // Empty: real watchers.
        DirectoryContentsWatcherFactory makeDirectoryWatcher;
        TaskDefinitionFileWatcher::Factory makeTaskFileWatcher;
        // Tool launches; empty: the live launcher.
        WorkspaceActivityModel::Launcher launchTool;
        // The installed applications to suggest as tools, called off the main thread; empty:
        // this desktop's.
        std::function<std::vector<ToolSuggestion>(const std::vector<WorkspaceTool>& configured)> suggestTools;

        // The window's shared values for the workspace kept in `stateFileURL`, and the live
        // services; everything else takes its default.
        static Environment make(std::shared_ptr<SharedValue> workspaceState, const std::string& stateFileURL,
                                LiveServices services);
    };

    WorkspaceView(Environment environment, ShellServices shell, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    const std::shared_ptr<SharedValue>& workspaceState() const { return environment_.workspaceState; }
    const ShellServices& shell() const { return shell_; }
    const LiveServices& services() const { return environment_.services; }
    DockJobStatusController& dockStatus() const { return *dockStatus_; }
    TandrilModel& model() const { return *model_; }
    WorkspacePresentationModel& presentation() const { return *presentation_; }

    // Derived values, recomputed from the current state. The selection context leaves its list
    // of every worktree context empty; worktreeContexts() gives that list.
    WorkspaceSelectionContext selectionContext() const;
    std::vector<WorktreeContext> worktreeContexts() const;
    WorkspaceToolbarContent toolbarContent() const;
    WorkspaceStatusBarInputs statusBarInputs() const;
    WorkspaceCommandActions commandActions();
    WorkspaceRepositoryCoordinator coordinator() const;

    // Operations of the window.
    Task refreshWorkspace();
    Task refreshRepository(const Repository& repository);
    void toggleSidebar();
    void toggleInspector();
    void togglePin(const WorktreeSnapshot& worktree, const Repository& repository);
    void showLaunchFailure(const ToolLaunchResult& result);
    Task openSelectedWorktreeInTerminal();
    bool handleDroppedURLs(const QList<QUrl>& urls);

    bool sidebarVisible() const { return sidebarVisible_; }
    bool inspectorVisible() const { return inspectorVisible_; }
    bool isWorkspaceVisible() const { return isWorkspaceVisible_; }
    bool hasLoadedWorkspace() const { return hasLoadedWorkspace_; }
    bool isRepositoryDropTargeted() const { return isDropTargeted_; }

    // The two confirmation alerts.
    static QMessageBox* makeRepositoryRemovalAlert(const RepositoryRemovalAlert& alert, QWidget* parent);
    static QMessageBox* makeWorktreeDeletionAlert(const WorktreeDeletionRequest& request, QWidget* parent);
    // The sheet of the current new-worktree destination, while it is presented.
    NewWorktreeSheet* newWorktreeSheet() const;
    // Work that quitting must let end rather than cut off: a cleanup run (git finishes the
    // worktree it is removing; cancelling stops the run before the next one).
    std::vector<WorkToFinish> workToFinishBeforeQuitting() const;

    // Renders now (tests; the window renders on its own one turn after a change).
    void renderNow();

    // For tests and the gallery.
    QSplitter* splitter() const { return splitter_; }
    WorkspaceToolbar* toolbar() const { return toolbar_; }
    WorkspaceStatusBar* statusBar() const { return statusBar_; }
    WorkspaceSidebarView* sidebar() const { return sidebarView_; }
    WorkspaceSidebarModel& sidebarModel() const { return *sidebarModel_; }
    RepositoryHealthModel& healthModel() const { return *healthModel_; }
    BrakelConfigurationMonitor& brakelMonitor() const { return *brakelMonitor_; }
    TaskDiscoveryMonitor& taskDiscovery() const { return *taskDiscovery_; }
    // The inspector pane's two pages; the repository inspector exists once a repository alone
    // has been selected.
    WorkspaceInspectorContentView* worktreeInspector() const { return worktreeInspector_; }
    RepositoryInspectorView* repositoryInspector() const { return repositoryInspector_; }
    QWidget* currentInspector() const;
    // The detail pane's page: the repository page for a repository selected alone, else the
    // worktree detail.
    RepositoryDetailView* repositoryDetail() const { return repositoryDetail_; }
    QWidget* currentDetail() const;
    RepositoryDropOverlay* dropOverlay() const { return dropOverlay_; }
    QDialog* presentedDialog() const;
    QDialog* deletionAlert() const;
    RelativeDateTicker& dateTicker() const { return *dateTicker_; }
    StorageProblemAlerts& storageAlerts() const { return *storageAlerts_; }
    RenderScheduler& renderScheduler() const { return *renderScheduler_; }

signals:
    // After each render.
    void rendered();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanes();
    void connectSources();
    void registerReactions();
    void evaluateReactions();
    void scheduleRender();
    void render();
    // The same values for a selection context resolved once per render.
    WorkspaceToolbarContent toolbarContent(const WorkspaceSelectionContext& context) const;
    WorkspaceStatusBarInputs statusBarInputs(const WorkspaceSelectionContext& context) const;
    WorkspaceCommandActions commandActions(const WorkspaceSelectionContext& context);
    void renderSidebar();
    SidebarCallbacks sidebarCallbacks();
    void renderDetail(const WorkspaceSelectionContext& context);
    void renderInspector(const WorkspaceSelectionContext& context);
    void showRepositoryDetail(const Repository& repository);
    void renderDestination();
    void renderDeletionAlert();

    // The new-worktree sheet and what it asks of the window.
    QDialog* makeNewWorktreeSheet(const NewWorktreeDestination& destination);
    void recordWorktreeCreated(const Repository& repository);
    void removeRepositoryAfterAlert(const Uuid& repositoryID);
    // `animated`: the change slides (a toggle); otherwise it is set at once.
    void applyPaneVisibility(bool animated = false);
    void splitterMoved();
    void saveSplitterState() const;
    void setDropTargeted(bool targeted);
    void writeSelection(std::optional<Uuid> repositoryID, std::optional<std::string> worktreeID);
    WorkspaceSelection selection() const;
    std::vector<Repository> repositories() const;
    Task runWorkspaceLoad();
    void synchronizeLiveUpdateMonitors();
    void reconcileSelectedRepository();
    void stopMonitors();
    void defaultOpenPanel(const OpenPanelRequest& request, std::function<void(std::optional<std::string>)> done);

    Environment environment_;
    ShellServices shell_;
    // The shell's controller, else one of the window's own.
    DockJobStatusController* dockStatus_;
    TandrilModel* model_;
    WorkspacePresentationModel* presentation_;
    GitLiveUpdateMonitor* gitMonitor_;
    ChatLiveUpdateMonitor* chatMonitor_;
    BrakelConfigurationMonitor* brakelMonitor_;
    TaskDiscoveryMonitor* taskDiscovery_;
    WorkspaceVisibilityObserver* visibilityObserver_ = nullptr;
    RenderScheduler* renderScheduler_;
    // The reactions to what a render read run in a turn of their own after it.
    QTimer* reactionTimer_;
    // Redraws the relative dates the panes show while the window can be seen.
    RelativeDateTicker* dateTicker_;
    StorageProblemAlerts* storageAlerts_ = nullptr;
    std::unique_ptr<Reactor> reactor_;

    WorkspaceToolbar* toolbar_;
    QSplitter* splitter_;
    SplitterCollapseAnimation* collapseAnimation_ = nullptr;
    QWidget* sidebarHost_;
    WorkspaceSidebarModel* sidebarModel_;
    WorkspaceSidebarView* sidebarView_;
    QWidget* detailHost_;
    QStackedWidget* detailPages_;
    // The repository page belongs to one repository: another one gets a fresh page and model.
    RepositoryDetailModel* repositoryDetailModel_ = nullptr;
    RepositoryDetailView* repositoryDetail_ = nullptr;
    std::optional<Repository> repositoryDetailRepository_;
    QWidget* inspectorHost_;
    std::shared_ptr<HostingRemoteLookahead> remoteLookahead_;
    RepositoryHealthModel* healthModel_ = nullptr;
    RepositoryHealthInspectorSource* healthSource_ = nullptr;
    QStackedWidget* inspectorPages_;
    // The model's snapshots version the sidebar's inputs hold, and the health facts' changes by
    // worktree path.
    std::uint64_t sidebarWorktreesVersion_ = ~std::uint64_t{0};
    std::unordered_map<std::string, std::uint64_t> healthVersionByPath_;
    WorkspaceInspectorContentView* worktreeInspector_;
    RepositoryInspectorView* repositoryInspector_ = nullptr;
    std::shared_ptr<SharedValue> agentWorktreeSearchPaths_;
    std::shared_ptr<SharedValue> groupAgentWorktrees_; // bool
    WorkspaceStatusBar* statusBar_;
    RepositoryDropOverlay* dropOverlay_;

    bool sidebarVisible_ = true;
    bool inspectorVisible_ = true;
    int lastSidebarWidth_ = 0;
    int lastInspectorWidth_ = 0;
    bool applyingVisibility_ = false;
    bool isWorkspaceVisible_ = false;
    bool hasLoadedWorkspace_ = false;
    bool isDropTargeted_ = false;
    bool appeared_ = false;

    QPointer<QDialog> presentedDialog_;
    std::optional<DestinationIdentity> presentedIdentity_;
    QPointer<QDialog> deletionAlert_;

    // --- Worktree detail, tool launches and the Dock's requests (WorkspaceViewCommands.cpp) ---
public:
    WorkspaceActivityModel& activity() const { return *activity_; }
    WorkspaceDetailView* worktreeDetail() const { return worktreeDetailView_; }
    const std::vector<ToolSuggestion>& toolSuggestions() const { return toolSuggestions_; }
    WorkspaceDetailView::Inputs detailInputs(const WorkspaceSelectionContext& context);

    // The selected repository's commands, in stored order. Writing replaces stored commands by
    // id only: adding, moving and deleting go through the operations below.
    std::vector<RepositoryCommand> selectedRepositoryCommands() const;
    static std::vector<RepositoryCommand> repositoryCommands(const WorkspaceDatabaseState& state,
                                                             const std::optional<Repository>& repository);
    void writeSelectedRepositoryCommands(const std::vector<RepositoryCommand>& commands);
    void addCommand();
    void moveCommands(const std::set<std::size_t>& offsets, std::size_t destination);
    void deleteCommand(const RepositoryCommand& command);
    static void appendRepositoryCommand(WorkspaceDatabaseState& state, RepositoryCommand command);
    static void removeRepositoryCommand(WorkspaceDatabaseState& state, const Uuid& commandID);

    void addSuggestedTools(const std::vector<ToolSuggestion>& suggestions);
    void openToolSettings();
    void newWorktreeForSelectedRepository();
    // The configured tools in the selected worktree, one after another.
    Task launchWorkspace();
    bool canLaunchWorkspace() const;
    // Selects a worktree of the selected repository when none is, then edits its commands.
    void configureRepositoryCommands();
    // Selects the visible worktree at `path` and expands its repository; else nothing.
    void selectWorktree(const std::string& path);

    void serveRequestedDockJob();
    void synchronizeDockJobs();
    void updateTaskDiscovery();

private:
    void buildWorktreeDetail();
    void connectDetailSources();
    void registerDetailReactions();
    Task loadToolSuggestions();

    WorkspaceActivityModel* activity_ = nullptr;
    WorkspaceDetailView* worktreeDetailView_ = nullptr;
    std::vector<ToolSuggestion> toolSuggestions_;
    // A Dock job served before its worktree's selection has rendered: its console is asked for
    // once the library shows that worktree.
    std::optional<DockJobStatus::Job> consoleToRevealAfterRender_;

    // --- Lifecycle, repository health, refresh and the git service (WorkspaceViewLifecycle.cpp)
public:
    // The loaded worktrees of the repositories in workspace order, and their repositories'
    // git-metadata revisions by path. A path that two repositories list counts once, for the
    // first of them.
    std::vector<WorktreeSnapshot> healthWorktrees() const;
    std::map<std::string, std::uint64_t> healthRevisions() const;
    RepositoryHealthLoadID healthLoadID() const;
    // The same, one instance until its inputs change.
    std::shared_ptr<const RepositoryHealthLoadID> sharedHealthLoadID() const;
    FirstWorktreeTipEligibility firstWorktreeTipEligibility() const;
    // The reloads run when the application becomes active.
    void refreshAfterActivation();
    // The window's git service, built from the preferences' worktree root, path template and
    // terminal settings when the window appears and whenever one of them changes.
    const std::shared_ptr<const GitService>& gitService() const { return gitService_; }
    void rebuildGitService();
    GitLiveUpdateMonitor& gitMonitor() const { return *gitMonitor_; }
    ChatLiveUpdateMonitor& chatMonitor() const { return *chatMonitor_; }
    // The card above the repository page while the selected repository's refresh failed.
    RepositorySidebarErrorView* repositoryErrorView() const { return repositoryErrorView_; }

private:
    void registerLifecycleReactions();
    void connectLifecycleSources();
    void appear();
    void disappear();
    Task loadRepositoryHealth();
    // The health refresh, the monitors brought in step and a forced chat reload: how every
    // explicit refresh ends.
    Task finishExplicitRefresh();
    void renderRepositoryError(const WorkspaceSelectionContext& context);
    void updateRepositoryPageConfiguration(const Repository& repository, bool pageIsNew);

    struct HealthLoadKey {
        std::uint64_t worktrees = 0;
        std::uint64_t revisions = 0;
        std::vector<Uuid> repositories;
        std::vector<HostingAccount> accounts;
        bool visible = false;
        bool operator==(const HealthLoadKey&) const = default;
    };
    mutable HealthLoadKey healthLoadKey_;
    mutable std::shared_ptr<const RepositoryHealthLoadID> healthLoadIDCache_;
    std::shared_ptr<const GitService> gitService_;
    // Git operations handed in by the environment stay; otherwise they follow the git service.
    bool injectedGitOperations_ = false;
    RepositorySidebarErrorView* repositoryErrorView_ = nullptr;
    // The explicit refreshes run their steps while this lives. It goes with the members, before
    // the window's children: their ending tasks must not start a step on a half-destroyed window.
    std::unique_ptr<QObject> refreshContext_ = std::make_unique<QObject>();
};

} // namespace tandril
