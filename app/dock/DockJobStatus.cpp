/*
 * Moves a command run through the pending, running and failures maps and keeps the success mark in
 * line with them. Qualifying and finishing act only while that very run is pending under its key,
 * so a late event from a replaced run changes nothing.
 */
#include "app/dock/DockJobStatus.h"

namespace tandril {

namespace {

bool holdsRun(const DockJobStatus::Jobs& jobs, const DockJobStatus::Job& job)
{
    const auto found = jobs.find(job.key);
    return found != jobs.end() && found->second.runID == job.runID;
}

} // namespace

void DockJobStatus::qualify(const Job& job)
{
    if (!holdsRun(pending, job)) return;
    running.insert_or_assign(job.key, job);
    showsSuccess = false;
}

void DockJobStatus::finish(const Job& job, const CommandRunSnapshot::State& state)
{
    if (!holdsRun(pending, job)) return;
    // Must be read before the erasures below, which would make it false.
    const bool visible = holdsRun(running, job);
    pending.erase(job.key);
    running.erase(job.key);
    if (const auto* cancelled = std::get_if<CommandRunSnapshot::Cancelled>(&state)) {
        // Cancelling adds no failure and leaves an older one in place.
        if (visible || cancelled->duration >= qualificationSeconds) showsSuccess = false;
        return;
    }
    const auto* finished = std::get_if<CommandRunSnapshot::Finished>(&state);
    if (!finished || !(visible || finished->duration >= qualificationSeconds)) return;
    if (!finished->succeeded) {
        failures.insert_or_assign(job.key, job);
        showsSuccess = false;
    } else {
        failures.erase(job.key);
        // One job succeeding beside another visible run or a remaining failure leaves the mark
        // off.
        showsSuccess = running.empty() && failures.empty();
    }
}

void DockJobStatus::remove(const CommandRunKey& key)
{
    pending.erase(key);
    running.erase(key);
    failures.erase(key);
}

} // namespace tandril
