/*
 * Keeps at most one stored qualification wait per command run key beside the status those waits
 * act on. A start puts the job in pending and begins a wait; if the wait ends uncancelled, the job
 * is qualified. A new start, an accepted finish or a removal cancels the wait for that key. These
 * steps mutate the status first, which emits statusChanged, and call onChange afterwards, so both
 * kinds of listener see the new state.
 */
#include "app/dock/DockJobStatusModel.h"

#include <QPointer>

namespace tandril {

DockJobStatusModel::DockJobStatusModel(std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler))
{
}

DockJobStatusModel::~DockJobStatusModel()
{
    for (auto& [key, task] : qualificationTasks_) task.cancel();
}

void DockJobStatusModel::setStatus(DockJobStatus status)
{
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void DockJobStatusModel::cancelQualification(const CommandRunKey& key)
{
    // The task is copied out and erased before it is cancelled, so a handler that cancelling sets
    // off finds the map already updated.
    if (auto found = qualificationTasks_.find(key); found != qualificationTasks_.end()) {
        auto task = found->second;
        qualificationTasks_.erase(found);
        task.cancel();
    }
}

void DockJobStatusModel::startJob(const CommandRunSnapshot& run, const std::string& worktreeName)
{
    const DockJobStatus::Job job{run.key(), run.id, run.commandName, worktreeName};
    cancelQualification(job.key);
    // A rerun under the same key replaces the pending job and leaves running until it qualifies in
    // turn.
    change([&](DockJobStatus& status) {
        status.pending.insert_or_assign(job.key, job);
        status.running.erase(job.key);
    });
    onChange();
    auto wait = scheduler_->sleep(qualificationDelay);
    QPointer<DockJobStatusModel> guard(this);
    wait.whenFinished([guard, wait, job] {
        if (wait.isCancelled() || !guard) return;
        guard->change([&](DockJobStatus& status) { status.qualify(job); });
        // Erases only its own wait: a later start under this key may have stored another, which
        // must stay cancellable.
        if (auto found = guard->qualificationTasks_.find(job.key);
            found != guard->qualificationTasks_.end() && found->second == wait) {
            guard->qualificationTasks_.erase(found);
        }
        guard->onChange();
    });
    // A wait that is already over is not stored, since its handler would not come back to erase
    // it.
    if (!wait.isFinished()) qualificationTasks_.insert_or_assign(job.key, wait);
}

void DockJobStatusModel::finishJob(const CommandRunSnapshot& run)
{
    const auto key = run.key();
    const auto found = status_.pending.find(key);
    // The run ID must match too: if run B replaced run A under one key, A's late end leaves B
    // pending.
    if (found == status_.pending.end() || found->second.runID != run.id) return;
    cancelQualification(key);
    // Copied because finish changes the status that the iterator points into.
    const auto job = found->second;
    change([&](DockJobStatus& status) { status.finish(job, run.state); });
    onChange();
}

void DockJobStatusModel::dismissFailure(const Uuid& runID)
{
    const bool matches = std::any_of(status_.failures.begin(), status_.failures.end(),
                                     [&](const auto& entry) { return entry.second.runID == runID; });
    // change announces even an empty mutation, so an unknown run ID returns before it.
    if (!matches) return;
    change([&](DockJobStatus& status) {
        std::erase_if(status.failures, [&](const auto& entry) { return entry.second.runID == runID; });
    });
    onChange();
}

void DockJobStatusModel::removeJob(const CommandRunKey& key)
{
    cancelQualification(key);
    change([&](DockJobStatus& status) { status.remove(key); });
    onChange();
}

void DockJobStatusModel::clearSuccess()
{
    if (!status_.showsSuccess) return;
    change([](DockJobStatus& status) { status.showsSuccess = false; });
    onChange();
}

void DockJobStatusModel::clearFailures()
{
    if (status_.failures.empty()) return;
    change([](DockJobStatus& status) { status.failures.clear(); });
    onChange();
}

} // namespace tandril
