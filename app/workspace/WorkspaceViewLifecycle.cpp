// The workspace window's lifecycle: what it does when it appears and goes away, when the
// application becomes active, when the inputs of repository health change, and when the user
// asks for a refresh; and the git service it builds from the preferences.

#include "app/workspace/WorkspaceView.h"

#include "app/accounts/HostingAccountsStore.h"
#include "app/concurrency/Background.h"
#include "app/concurrency/TaskSequence.h"
#include "app/ui/Reactor.h"
#include "app/ui/RelativeDateTicker.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/HostingRemoteLookahead.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceVisibilityObserver.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/liveupdates/ChatLiveUpdateMonitor.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/sidebar/RepositorySidebarErrorView.h"
#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <set>

namespace tandril {

// --- Reactions --------------------------------------------------------------------------------

void WorkspaceView::registerLifecycleReactions()
{
    reactor_->task<SharedIdentity<RepositoryHealthLoadID>>([this] { return SharedIdentity{sharedHealthLoadID()}; },
                                                           [this](const auto&) { return loadRepositoryHealth(); });
    reactor_->task<FirstWorktreeTipEligibility>([this] { return firstWorktreeTipEligibility(); },
                                                [this](const FirstWorktreeTipEligibility& eligibility) {
                                                    eligibility.apply(shell_.tips);
                                                    return Task::finished();
                                                });
    // The git service is rebuilt from exactly these three settings; hidden worktrees and
    // collapsed repositories leave it alone.
    auto preferences = [this] { return environment_.workspacePreferences->get<WorkspacePreferences>(); };
    auto rebuild = [this](const auto&, const auto&) { rebuildGitService(); };
    reactor_->onChange<std::string>([preferences] { return preferences().worktreesRootPath; }, rebuild);
    reactor_->onChange<std::string>([preferences] { return preferences().worktreePathTemplate; }, rebuild);
    reactor_->onChange<TerminalSettings>([preferences] { return preferences().terminalSettings; }, rebuild);
}

void WorkspaceView::connectLifecycleSources()
{
    renderScheduler_->follow(environment_.hostingAccounts.get(), &SharedValue::valueChanged);
    renderScheduler_->followStream(brakelMonitor_, &BrakelConfigurationMonitor::loadsChanged);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshAfterActivation();
    });
}

// --- Appearing and going away -----------------------------------------------------------------

void WorkspaceView::appear()
{
    // Going away forced the visibility off; the observer's judgement holds again, also when the
    // window system did not report the window hidden in between.
    isWorkspaceVisible_ = visibilityObserver_ && visibilityObserver_->lastVisibility().value_or(false);
    dateTicker_->setWindowVisible(isWorkspaceVisible_);
    rebuildGitService();
    // Before the first load this waits; a window shown again serves a request at once.
    serveRequestedDockJob();
}

void WorkspaceView::disappear()
{
    appeared_ = false;
    // The keyed tasks end with the window and start afresh when it is shown again.
    reactor_->stop();
    stopMonitors();
}

void WorkspaceView::refreshAfterActivation()
{
    // Files may have changed while another application was in front. Neither the first load nor
    // visibility gates this: the monitors apply the visibility they were given.
    brakelMonitor_->reloadAll();
    taskDiscovery_->refresh();
    synchronizeLiveUpdateMonitors();
    gitMonitor_->rebuildWatcherIfNeeded();
    chatMonitor_->rebuildWatcherIfNeeded();
}

void WorkspaceView::rebuildGitService()
{
    const auto& services = environment_.services;
    // Services without git (stand-ins whose every operation is stubbed) give nothing to rebuild.
    if (!services.gitEnvironment && !services.git) return;
    const auto preferences = environment_.workspacePreferences->get<WorkspacePreferences>();
    // The terminal settings are taken as they are now; a later change rebuilds the service.
    GitService::EnvironmentOperation gitEnvironment =
        services.gitEnvironment ? services.gitEnvironment(preferences.terminalSettings) : services.git->environment;
    gitService_ = std::make_shared<const GitService>(preferences.worktreesRootURL(), preferences.worktreePathTemplate,
                                                     std::move(gitEnvironment));
    if (!injectedGitOperations_) {
        environment_.git = std::make_shared<RepositoryGitOperations>(RepositoryGitOperations::live(gitService_));
    }
}

// --- Repository health ------------------------------------------------------------------------

std::vector<WorktreeSnapshot> WorkspaceView::healthWorktrees() const
{
    std::vector<WorktreeSnapshot> worktrees;
    std::set<std::string> paths;
    const auto& loaded = model_->worktreesByRepositoryID();
    for (const auto& repository : repositories()) {
        const auto found = loaded.find(repository.id);
        if (found == loaded.end()) continue;
        for (const auto& worktree : found->second) {
            // The health model keeps one entry per path.
            if (paths.insert(worktree.path).second) worktrees.push_back(worktree);
        }
    }
    return worktrees;
}

std::map<std::string, std::uint64_t> WorkspaceView::healthRevisions() const
{
    std::map<std::string, std::uint64_t> revisions;
    const auto& loaded = model_->worktreesByRepositoryID();
    for (const auto& repository : repositories()) {
        const auto found = loaded.find(repository.id);
        if (found == loaded.end()) continue;
        const std::uint64_t revision = model_->gitMetadataRevision(repository.id);
        // emplace keeps the first repository's entry for a path that another one lists too.
        for (const auto& worktree : found->second) revisions.emplace(worktree.path, revision);
    }
    return revisions;
}

RepositoryHealthLoadID WorkspaceView::healthLoadID() const
{
    return *sharedHealthLoadID();
}

std::shared_ptr<const RepositoryHealthLoadID> WorkspaceView::sharedHealthLoadID() const
{
    // Worked out again only when one of its inputs may have changed: at every render it would
    // walk every worktree of the workspace.
    HealthLoadKey key{model_->worktreesVersion(), model_->gitMetadataVersion(), {},
                      hostingAccounts(*environment_.hostingAccounts), isWorkspaceVisible_};
    for (const auto& repository : repositories()) key.repositories.push_back(repository.id);
    if (healthLoadIDCache_ && healthLoadKey_ == key) return healthLoadIDCache_;
    auto id = std::make_shared<RepositoryHealthLoadID>();
    for (const auto& worktree : healthWorktrees()) id->worktrees.push_back(RepositoryHealthWorktreeID::of(worktree));
    id->revisions = healthRevisions();
    id->accounts = key.accounts;
    id->visible = isWorkspaceVisible_;
    healthLoadKey_ = std::move(key);
    healthLoadIDCache_ = std::move(id);
    return healthLoadIDCache_;
}

Task WorkspaceView::loadRepositoryHealth()
{
    // Hidden: nothing to do. Visibility is part of the identity, so showing the window again
    // starts a load, and hiding it cancels the one in flight.
    if (!isWorkspaceVisible_) return Task::finished();
    const auto worktrees = healthWorktrees();
    const auto revisions = healthRevisions();
    std::vector<HostingRemoteLookahead::Worktree> prepared;
    for (const auto& worktree : worktrees) {
        const auto revision = revisions.find(worktree.path);
        prepared.push_back({worktree.path, worktree.branch + '\n' +
                                               std::to_string(revision == revisions.end() ? 0 : revision->second)});
    }
    remoteLookahead_->prepare(prepared);
    Task refresh = healthModel_->refresh(worktrees, revisions, hostingAccounts(*environment_.hostingAccounts), false);
    // The run may end while the window is taken apart: held weakly.
    refresh.whenFinished([lookahead = std::weak_ptr(remoteLookahead_), refresh] {
        // A run that went through every worktree took what it needed; a cancelled one is
        // followed by another that still needs the rest.
        if (auto strong = lookahead.lock(); strong && !refresh.isCancelled()) strong->finishRun();
    });
    return refresh;
}

FirstWorktreeTipEligibility WorkspaceView::firstWorktreeTipEligibility() const
{
    FirstWorktreeTipEligibility eligibility;
    const auto repository = selectionContext().selectedRepository;
    if (!repository) return eligibility;
    const auto& loaded = model_->worktreesByRepositoryID();
    if (const auto found = loaded.find(repository->id); found != loaded.end()) {
        eligibility.selectedRepositoryWorktreeCount = static_cast<std::int64_t>(found->second.size());
    }
    return eligibility;
}

// --- Explicit refreshes -----------------------------------------------------------------------

Task WorkspaceView::refreshWorkspace()
{
    // The steps run only while the window exists (the sequence stops when its context goes).
    std::vector<TaskStep> steps;
    // One fetch at a time, in workspace order; a failed fetch stays with the health model and
    // the refresh goes on.
    for (const auto& repository : repositories()) {
        steps.push_back([this, repository] { return healthModel_->performRefresh(repository); });
    }
    // The configurations are stored before any worktree is listed, so what the refresh shows
    // rests on the files as they are now.
    steps.push_back([this] { return brakelMonitor_->reloadAll(); });
    steps.push_back([this] {
        const auto coordinator = this->coordinator();
        return coordinator.model ? coordinator.model->refreshRepositories(coordinator.repositories()) : Task::finished();
    });
    steps.push_back([this] { return finishExplicitRefresh(); });
    return runInSequence(refreshContext_.get(), std::move(steps));
}

Task WorkspaceView::refreshRepository(const Repository& repository)
{
    return runInSequence(refreshContext_.get(), {
                                   [this, repository] { return healthModel_->performRefresh(repository); },
                                   [this, repository] {
                                       // Only a Brakel repository's refresh touches the monitor.
                                       if (repository.isBrakel()) coordinator().syncBrakelMonitor(repositories());
                                       return model_->refreshRepository(repository);
                                   },
                                   [this] { return finishExplicitRefresh(); },
                               });
}

Task WorkspaceView::finishExplicitRefresh()
{
    return runInSequence(refreshContext_.get(), {
                                   [this] {
                                       return healthModel_->refresh(healthWorktrees(), healthRevisions(),
                                                                    hostingAccounts(*environment_.hostingAccounts), true);
                                   },
                                   [this] {
                                       synchronizeLiveUpdateMonitors();
                                       return chatMonitor_->reloadNow();
                                   },
                               });
}

// --- Repository page --------------------------------------------------------------------------

void WorkspaceView::renderRepositoryError(const WorkspaceSelectionContext& context)
{
    std::optional<std::string> error;
    if (context.showsRepositoryPage()) {
        const auto& errors = model_->errorsByRepositoryID();
        if (const auto found = errors.find(context.selectedRepository->id); found != errors.end()) error = found->second;
    }
    if (!error) {
        if (repositoryErrorView_) repositoryErrorView_->parentWidget()->hide();
        return;
    }
    if (!repositoryErrorView_) {
        // Above the page, across its whole width, 16 points clear of every edge.
        auto* host = new QWidget;
        host->setObjectName(QStringLiteral("repositoryErrorHost"));
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(16, 16, 16, 16);
        repositoryErrorView_ = new RepositorySidebarErrorView({}, {});
        layout->addWidget(repositoryErrorView_);
        static_cast<QVBoxLayout*>(detailHost_->layout())->insertWidget(0, host);
    }
    const Repository repository = *context.selectedRepository;
    QPointer<WorkspaceView> self(this);
    repositoryErrorView_->setActions(
        [self, repository] {
            if (self) self->refreshRepository(repository);
        },
        [self, repository] {
            if (self) self->coordinator().repairRepository(repository);
        });
    repositoryErrorView_->setError(*error);
    repositoryErrorView_->parentWidget()->show();
}

void WorkspaceView::updateRepositoryPageConfiguration(const Repository& repository, bool pageIsNew)
{
    const auto& stored = brakelMonitor_->loadsByRepositoryID();
    if (const auto found = stored.find(repository.id); found != stored.end()) {
        repositoryDetail_->setConfiguration(found->second);
        return;
    }
    if (!pageIsNew || !repository.isBrakel()) return;
    // Not tracked (yet): a one-off read that is not stored, on the worker pool since it reads a
    // file. A load the monitor stores meanwhile is newer and wins.
    QPointer<RepositoryDetailView> page(repositoryDetail_);
    QPointer<BrakelConfigurationMonitor> monitor(brakelMonitor_);
    auto data = environment_.services.dataClient;
    runInBackground<BrakelConfigurationLoad>(
        repositoryDetail_, [data, repository](std::stop_token) { return data->brakelConfiguration(repository); },
        [page, monitor, id = repository.id](Outcome<BrakelConfigurationLoad> outcome) {
            if (!page || !outcome.value) return;
            if (monitor && monitor->loadsByRepositoryID().contains(id)) return;
            page->setConfiguration(*outcome.value);
        });
}

} // namespace tandril
