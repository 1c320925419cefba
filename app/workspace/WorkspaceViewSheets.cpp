// The workspace window's new-worktree sheet and the follow-ups of its confirmations.

#include "app/workspace/WorkspaceView.h"

#include "app/shell/ActivationTelemetry.h"
#include "app/shell/TandrilTips.h"
#include "app/ui/AppText.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/WorkspacePreferences.h"
#include "core/WorktreeOrganization.h"
#include "services/BrakelConfigurationService.h"
#include "services/UserShellEnvironment.h"

#include <QPointer>

namespace tandril {

NewWorktreeSheet* WorkspaceView::newWorktreeSheet() const
{
    return qobject_cast<NewWorktreeSheet*>(presentedDialog_.data());
}

std::vector<WorkToFinish> WorkspaceView::workToFinishBeforeQuitting() const
{
    auto cleanup = healthModel_->cleanupRun();
    if (!cleanup) return {};
    const auto& name = healthModel_->cleanupCurrentWorktree();
    // Quitting cancels the run: the worktrees after this one stay, ticked or not.
    const int kept = healthModel_->cleanupWorktreesAfterCurrent();
    return {{*cleanup, name ? appText("quitWaitsForWorktreeRemoval", {*name}) : appText("quitWaitsForCleanup"),
             kept > 0 ? appText("quitKeepsChosenWorktrees", {LocalizedArgument(static_cast<std::int64_t>(kept))})
                      : QString()}};
}

QDialog* WorkspaceView::makeNewWorktreeSheet(const NewWorktreeDestination& destination)
{
    // Each setup step runs with the login shell's environment under the terminal settings of now.
    auto terminalSettings = environment_.workspacePreferences->get<WorkspacePreferences>().terminalSettings;
    auto model = std::make_unique<NewWorktreeModel>(destination,
                                                    ExecutionPlanRunner(terminalSettings, UserShellEnvironment::shared()));

    QPointer<WorkspaceView> self(this);
    const Repository repository = destination.repository;
    NewWorktreeSheet::Callbacks callbacks;
    // Runs on the worker pool: it holds the git operations of now, never the window.
    callbacks.onCreate = [git = environment_.git, repository](const WorktreeCreationRequest& request, std::stop_token) {
        return git->createWorktree(request, repository);
    };
    callbacks.onWorktreeCreated = [self, repository](const std::string&) {
        if (!self) return Task::finished();
        self->recordWorktreeCreated(repository);
        return self->model_->refreshRepository(repository);
    };
    callbacks.onOpenWorktree = [self, repository](const std::string& path) {
        if (self) self->coordinator().selectCreatedWorktree(path, repository.id);
    };
    QPointer<WorkspacePresentationModel> presentation(presentation_);
    callbacks.onSetupActivity = [presentation](const std::string& path, std::optional<WorktreeSetupRowState> state) {
        if (presentation) presentation->setWorktreeSetupActivity(path, std::move(state));
    };
    // The sheet re-reads the file itself while its form shows; a missing path is no configuration.
    auto readConfiguration = [service = std::make_shared<const BrakelConfigurationService>()](
                                 const std::optional<std::string>& path) {
        return path ? service->load(path) : BrakelConfigurationLoad{};
    };
    auto* sheet = new NewWorktreeSheet(std::move(model), std::move(callbacks), std::move(readConfiguration),
                                       environment_.services.scheduler, window());
    // The monitor's stored load of this repository: the sheet takes the first as given and
    // applies only its later changes (another repository's reload changes nothing here). A
    // repository the monitor does not track is read by the sheet itself.
    QPointer<NewWorktreeSheet> shown(sheet);
    QPointer<BrakelConfigurationMonitor> monitor(brakelMonitor_);
    auto passStored = [shown, monitor, id = repository.id] {
        if (!shown || !monitor) return;
        const auto& stored = monitor->loadsByRepositoryID();
        if (auto found = stored.find(id); found != stored.end()) shown->setConfigurationLoad(found->second);
    };
    passStored();
    connect(brakelMonitor_, &BrakelConfigurationMonitor::loadsChanged, sheet, passStored);
    return sheet;
}

void WorkspaceView::recordWorktreeCreated(const Repository& repository)
{
    // Counted before the refresh, so the new worktree is not among them yet.
    std::int64_t previousCount = 0;
    const auto& worktrees = model_->worktreesByRepositoryID();
    if (auto found = worktrees.find(repository.id); found != worktrees.end()) {
        previousCount = static_cast<std::int64_t>(found->second.size());
    }
    shell_.tips.invalidate(FirstWorktreeTip(), TipInvalidationReason::actionPerformed);
    ActivationTelemetry::send(ActivationTelemetry::Signal::worktreeCreated,
                              ActivationTelemetry::worktreeCreatedPayload(previousCount));
}

void WorkspaceView::removeRepositoryAfterAlert(const Uuid& repositoryID)
{
    coordinator().removeRepository(repositoryID);
    // Its pins and stale-rule override go with it.
    if (!environment_.organization->get<WorktreeOrganization>().repositories.contains(repositoryID)) return;
    environment_.organization->withLock(
        [&](std::any& value) { std::any_cast<WorktreeOrganization&>(value).repositories.erase(repositoryID); });
}

} // namespace tandril
