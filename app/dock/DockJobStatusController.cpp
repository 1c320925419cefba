/*
 * Keeps the Dock tile's badge in step with the command runs and leads from a chosen job back to
 * its console. Job changes arrive through the model's onChange, pass three stored switches to
 * become a badge, and are drawn when it differs from the last one. Until start() is called,
 * neither job nor switch changes are drawn, though setAppearance() draws at once. For navigation,
 * showJob() stores a request which consumeRequestedJob() takes out; consumeConsoleToReveal() does
 * the same for a console, and both refuse a job whose run is no longer stored.
 */
#include "app/dock/DockJobStatusController.h"

#include "app/workspace/persistence/PersistenceKeys.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace tandril {

bool DockJobStatusController::readSwitch(const char* key) const
{
    // A switch that was never stored reads as on.
    return settings_->value(QString::fromLatin1(key), true).toBool();
}

void DockJobStatusController::writeSwitch(const char* key, bool on)
{
    // Never through settings_, whose sync would wait on the main thread for another program's
    // lock; the badge follows once the value is written.
    QPointer<DockJobStatusController> guard(this);
    UserDefaults::write([name = QString::fromLatin1(key), on](QSettings& settings) { settings.setValue(name, on); },
                        [guard] {
                            if (guard) guard->dockSwitchesChanged();
                        });
}

DockJobStatusController::DockJobStatusController(std::shared_ptr<Scheduler> scheduler, DockJobRenderer renderer,
                                                 CommandRunModel::LaunchOperation launch,
                                                 std::shared_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)), renderer_(std::move(renderer)), settings_(std::move(settings)),
      jobs_(new DockJobStatusModel(scheduler_, this)),
      commandRunner_(new CommandRunModel(jobs_, std::move(launch), this))
{
}

DockJobStatusController::~DockJobStatusController()
{
    // Cancelling can run the wait's continuation right here, while its guard is still set; it
    // returns early because isCancelled() is already true.
    if (successDismissal_) successDismissal_->cancel();
    // The models are child objects that outlive this body, so their way back into the controller
    // is cut first.
    jobs_->onChange = [] {};
    disconnect(activation_);
}

bool DockJobStatusController::showRunning() const { return readSwitch(showRunningKey); }
bool DockJobStatusController::showSucceeded() const { return readSwitch(showSucceededKey); }
bool DockJobStatusController::showFailed() const { return readSwitch(showFailedKey); }

void DockJobStatusController::setShowRunning(bool on)
{
    writeSwitch(showRunningKey, on);
}

void DockJobStatusController::setShowSucceeded(bool on)
{
    writeSwitch(showSucceededKey, on);
}

void DockJobStatusController::setShowFailed(bool on)
{
    writeSwitch(showFailedKey, on);
}

void DockJobStatusController::dockSwitchesChanged()
{
    if (isStarted_) updateDockTile();
}

DockJobBadge DockJobStatusController::badge() const
{
    const auto& status = jobs_->status();
    // A hidden count becomes 0: 2 running and 1 failed with failures switched off give {2, 0,
    // false}.
    return {showRunning() ? static_cast<std::int64_t>(status.running.size()) : 0,
            showFailed() ? static_cast<std::int64_t>(status.failures.size()) : 0,
            showSucceeded() && status.showsSuccess};
}

void DockJobStatusController::start()
{
    if (isStarted_) return;
    isStarted_ = true;
    QPointer<DockJobStatusController> guard(this);
    jobs_->onChange = [guard] {
        if (guard) guard->updateDockTile();
    };
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        activation_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) {
                                  if (state == Qt::ApplicationActive) didBecomeActive();
                              });
    }
}

void DockJobStatusController::setAppearance(DockIconAppearance appearance)
{
    appearance_ = appearance;
    // Recorded so that the next updateDockTile() does not draw the same badge again. The drawing
    // here is unconditional, since the appearance may change while the badge stays equal.
    displayedBadge_ = badge();
    renderer_.display(appearance_, displayedBadge_);
}

void DockJobStatusController::updateDockTile()
{
    const auto current = badge();
    if (!displayedBadge_ || *displayedBadge_ != current) {
        displayedBadge_ = current;
        renderer_.display(appearance_, displayedBadge_);
    }
    // Follows the model's mark and not the badge, so a success hidden by its switch is dismissed
    // as well.
    if (jobs_->status().showsSuccess) {
        // Other updates while the mark stays up must not start a second wait.
        if (wasShowingSuccess_) return;
        // With the application in the background no wait starts; the mark stays until activation
        // or a later job clears it.
        if (renderer_.isAppActive()) {
            auto wait = scheduler_->sleep(successDismissalDelay);
            QPointer<DockJobStatusController> guard(this);
            // The continuation holds its own wait to tell expiry from cancellation; finish()
            // releases the continuation and so breaks that cycle.
            wait.whenFinished([guard, wait] {
                if (wait.isCancelled() || !guard) return;
                guard->jobs_->clearSuccess();
            });
            successDismissal_ = wait;
        }
        wasShowingSuccess_ = true;
        return;
    }
    // The mark has gone, so its wait goes too; left running, it could clear a newer success too
    // early.
    if (successDismissal_) {
        successDismissal_->cancel();
        successDismissal_.reset();
    }
    wasShowingSuccess_ = false;
}

void DockJobStatusController::didBecomeActive()
{
    jobs_->clearSuccess();
}

void DockJobStatusController::clearFailures()
{
    jobs_->clearFailures();
}

void DockJobStatusController::showJob(const QVariant& representedObject)
{
    // canConvert() also accepts types that merely convert to a job, so the exact type is checked
    // as well. Anything else is ignored before any state changes.
    if (!representedObject.canConvert<DockJobStatus::Job>() ||
        representedObject.metaType() != QMetaType::fromType<DockJobStatus::Job>()) {
        return;
    }
    const auto job = representedObject.value<DockJobStatus::Job>();
    // An earlier job's console must not be revealed under the new request.
    setConsoleToReveal(std::nullopt);
    // Stored before the window opens, so the request is already there when the window looks for
    // it.
    setRequestedJob(job);
    openMainWindow();
    renderer_.activateApp();
}

void DockJobStatusController::setRequestedJob(std::optional<DockJobStatus::Job> job)
{
    // An equal value emits nothing, so clearing an empty request is silent.
    if (requestedJob_ == job) return;
    requestedJob_ = std::move(job);
    emit requestedJobChanged();
}

void DockJobStatusController::setConsoleToReveal(std::optional<DockJobStatus::Job> job)
{
    if (consoleToReveal_ == job) return;
    consoleToReveal_ = std::move(job);
    emit consoleToRevealChanged();
}

bool DockJobStatusController::runStillStored(const DockJobStatus::Job& job)
{
    const auto& runs = commandRunner_->runs();
    const auto found = runs.find(job.key);
    // The key alone is not enough: a newer run can hold the same key under another id.
    return found != runs.end() && found->second.id == job.runID;
}

std::optional<DockJobStatus::Job> DockJobStatusController::consumeRequestedJob(const std::set<std::string>& worktreeIDs)
{
    if (!requestedJob_) return std::nullopt;
    // Copied first, because the next line empties the member it comes from.
    const auto job = *requestedJob_;
    setRequestedJob(std::nullopt);
    if (worktreeIDs.contains(job.key.worktreeID) && runStillStored(job)) return job;
    setConsoleToReveal(std::nullopt);
    return std::nullopt;
}

std::optional<RunnableCommand::ID> DockJobStatusController::consumeConsoleToReveal(
    const std::string& worktreeID, const std::vector<RunnableCommand::ID>& commandIDs, bool tasksLoaded)
{
    if (!consoleToReveal_) return std::nullopt;
    const auto job = *consoleToReveal_;
    // A console request for another worktree is discarded here, not kept until that worktree is
    // shown.
    if (job.key.worktreeID != worktreeID || !runStillStored(job)) {
        setConsoleToReveal(std::nullopt);
        return std::nullopt;
    }
    const bool isTask = std::holds_alternative<RunnableCommand::ID::DiscoveredTaskCase>(job.key.commandID.value);
    // Discovered tasks may not be in commandIDs before loading ends, so the request is kept for a
    // later call; other commands are decided at once.
    if (isTask && !tasksLoaded) return std::nullopt;
    // From here the request is used up, even when the command is not in the list.
    setConsoleToReveal(std::nullopt);
    if (std::find(commandIDs.begin(), commandIDs.end(), job.key.commandID) != commandIDs.end()) {
        return job.key.commandID;
    }
    return std::nullopt;
}

void DockJobStatusController::reconcileWorktrees(
    const std::set<Uuid>& repositoryIDs, const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktreesByRepository)
{
    // Pruning comes first, because the two checks below ask which runs survived it.
    commandRunner_->pruneWorktrees(repositoryIDs, worktreesByRepository);
    if (requestedJob_ && !runStillStored(*requestedJob_)) setRequestedJob(std::nullopt);
    if (consoleToReveal_ && !runStillStored(*consoleToReveal_)) setConsoleToReveal(std::nullopt);
}

} // namespace tandril
