#pragma once

// The one process-wide owner of what the Dock shows: it owns the job status model and the
// command run model (so runs outlive the window), turns the jobs and the user's three Dock
// switches into a badge for the renderer, dismisses the success mark, and carries a job chosen
// in the Dock menu over to the window. Main thread only.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/dock/DockIconAppearance.h"
#include "app/dock/DockJobBadge.h"
#include "app/dock/DockJobRenderer.h"
#include "app/dock/DockJobStatusModel.h"
#include "app/workspace/commands/CommandRunModel.h"

#include <QObject>
#include <QSettings>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tandril {

class DockJobStatusController : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds successDismissalDelay{4000};
    static constexpr const char* showRunningKey = "TandrilShowRunningJobsInDock";
    static constexpr const char* showSucceededKey = "TandrilShowSucceededJobsInDock";
    static constexpr const char* showFailedKey = "TandrilShowFailedJobsInDock";

    // `settings` reads the Dock switches: the user defaults (UserDefaults), which the switches
    // are written to and the settings window shares.
    DockJobStatusController(std::shared_ptr<Scheduler> scheduler, DockJobRenderer renderer,
                            CommandRunModel::LaunchOperation launch, std::shared_ptr<QSettings> settings,
                            QObject* parent = nullptr);
    ~DockJobStatusController() override;

    DockJobStatusModel& jobs() { return *jobs_; }
    CommandRunModel& commandRunner() { return *commandRunner_; }

    // Observes activation and the job model; draws nothing itself. Later calls do nothing.
    void start();
    void setAppearance(DockIconAppearance appearance);
    DockIconAppearance appearance() const { return appearance_; }
    const std::optional<DockJobBadge>& displayedBadge() const { return displayedBadge_; }

    // The switches, persisted in the application's settings (absent reads as on). A change is
    // written as UserDefaults::write writes, and the badge follows once it is.
    bool showRunning() const;
    bool showSucceeded() const;
    bool showFailed() const;
    void setShowRunning(bool on);
    void setShowSucceeded(bool on);
    void setShowFailed(bool on);
    // For a switch written elsewhere in the settings, once it is.
    void dockSwitchesChanged();

    std::function<void()> openMainWindow = [] {};

    const std::optional<DockJobStatus::Job>& requestedJob() const { return requestedJob_; }
    const std::optional<DockJobStatus::Job>& consoleToReveal() const { return consoleToReveal_; }
    void setConsoleToReveal(std::optional<DockJobStatus::Job> job);
    std::optional<DockJobStatus::Job> consumeRequestedJob(const std::set<std::string>& worktreeIDs);
    std::optional<RunnableCommand::ID> consumeConsoleToReveal(const std::string& worktreeID,
                                                              const std::vector<RunnableCommand::ID>& commandIDs,
                                                              bool tasksLoaded);
    void reconcileWorktrees(const std::set<Uuid>& repositoryIDs,
                            const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktreesByRepository);

    // Dock menu actions: a job item carries its job as the action's data; anything else does nothing.
    void showJob(const QVariant& representedObject);
    void clearFailures();
    void didBecomeActive();

    bool isStarted() const { return isStarted_; }
    bool hasSuccessDismissal() const { return successDismissal_.has_value(); }

signals:
    void requestedJobChanged();
    void consoleToRevealChanged();

private:
    DockJobBadge badge() const;
    void updateDockTile();
    void setRequestedJob(std::optional<DockJobStatus::Job> job);
    bool runStillStored(const DockJobStatus::Job& job);

    bool readSwitch(const char* key) const;
    void writeSwitch(const char* key, bool on);

    std::shared_ptr<Scheduler> scheduler_;
    DockJobRenderer renderer_;
    std::shared_ptr<QSettings> settings_;
    DockJobStatusModel* jobs_;
    CommandRunModel* commandRunner_;
    std::optional<DockJobStatus::Job> requestedJob_;
    std::optional<DockJobStatus::Job> consoleToReveal_;
    DockIconAppearance appearance_ = DockIconAppearance::standard;
    std::optional<DockJobBadge> displayedBadge_;
    bool wasShowingSuccess_ = false;
    std::optional<Task> successDismissal_;
    bool isStarted_ = false;
    QMetaObject::Connection activation_;
};

} // namespace tandril
