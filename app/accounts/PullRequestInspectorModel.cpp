/*
 * Answers which requests belong to a branch by running one load pass at a time: resolve the
 * remote, match an account by host, then use the cache or ask the service. The blocking steps run
 * in the background, and their results are applied only while their pass is current, which the
 * generation counter and the pass's task decide. Success and failure both leave their schedule in
 * nextRefreshAt_, and refreshLoop sleeps until then and starts the next pass. Caller tasks are
 * separate from pass tasks, so several callers can wait for the same pass.
 */
#include "app/accounts/PullRequestInspectorModel.h"

#include "app/accounts/HostingOperations.h"
#include "app/concurrency/Background.h"
#include "core/Hashing.h"
#include "services/hosting/HostingError.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tandril {

namespace {

std::optional<HostingError> hostingError(const std::exception_ptr& error)
{
    // Rethrowing is the way to look at the type behind an exception_ptr; errors of other types
    // give nullopt and get the plain back-off.
    try {
        std::rethrow_exception(error);
    } catch (const HostingError& hosting) {
        return hosting;
    } catch (...) {
        return std::nullopt;
    }
}

Date adding(Date date, double seconds)
{
    return date + std::chrono::duration<double>(seconds);
}

} // namespace

std::size_t PullRequestInspectorModel::CacheKeyHash::operator()(const CacheKey& key) const
{
    std::size_t seed = 0;
    hashCombine(seed, key.remote.host);
    hashCombine(seed, key.remote.repository);
    hashCombine(seed, key.remote.branch);
    hashCombine(seed, key.account);
    return seed;
}

PullRequestInspectorModel::PullRequestInspectorModel(RemoteOperation remote, RequestsOperation requests, Clock now,
                                                     std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent),
      remote_(std::move(remote)),
      requests_(std::move(requests)),
      now_(std::move(now)),
      scheduler_(std::move(scheduler))
{
}

PullRequestInspectorModel::~PullRequestInspectorModel()
{
    if (inFlight_) inFlight_->task.cancel();
    // Waiters of a model that is gone learn it at once rather than never.
    for (const auto& caller : std::exchange(callers_, {})) {
        caller.cancel();
        caller.finish();
    }
}

void PullRequestInspectorModel::setState(State state)
{
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

void PullRequestInspectorModel::setRefreshError(std::optional<std::string> text)
{
    if (text == refreshError_) return;
    refreshError_ = std::move(text);
    emit refreshErrorChanged();
}

Task PullRequestInspectorModel::load(const std::string& path, const std::string& branch,
                                     const std::vector<HostingAccount>& accounts, std::uint64_t metadataRevision,
                                     bool force)
{
    Task caller;
    // Callers are not removed as they end, so finished ones are cleared out when the next one
    // arrives.
    std::erase_if(callers_, [](const Task& task) { return task.isFinished(); });
    callers_.push_back(caller);
    LoadContext context{path, branch, accounts};
    QPointer<PullRequestInspectorModel> self(this);
    joinOrStart(context, metadataRevision, force, false, caller, [self, context, metadataRevision, caller] {
        if (!self) {
            caller.finish();
            return;
        }
        self->refreshLoop(context, metadataRevision, caller);
    });
    return caller;
}

Task PullRequestInspectorModel::refresh(const std::string& path, const std::string& branch,
                                        const std::vector<HostingAccount>& accounts, std::uint64_t metadataRevision,
                                        bool force)
{
    Task caller;
    std::erase_if(callers_, [](const Task& task) { return task.isFinished(); });
    callers_.push_back(caller);
    joinOrStart(LoadContext{path, branch, accounts}, metadataRevision, force, false, caller,
                [caller] { caller.finish(); });
    return caller;
}

void PullRequestInspectorModel::joinOrStart(const LoadContext& context, std::uint64_t revision, bool force,
                                            bool joinAnyForce, const Task& caller, std::function<void()> then)
{
    // The same question already being answered is joined, not asked twice; a forced question
    // does not join an unforced answer, since the user asked to bypass what it may reuse.
    if (inFlight_ && inFlight_->context == context && inFlight_->revision == revision &&
        (joinAnyForce || !force || inFlight_->force) && !inFlight_->task.isCancelled()) {
        // A caller that joins gets no cancel link to the pass, so cancelling it leaves the pass
        // running for the caller that started it.
        inFlight_->task.whenFinished(std::move(then));
        return;
    }
    if (inFlight_) inFlight_->task.cancel();
    // The new number makes results of the older pass fail isCurrent, even those already on their
    // way when it was cancelled.
    const std::int64_t generation = ++generation_;
    Task pass;
    inFlight_ = Pass{context, revision, force, generation, pass};
    caller.onCancel([pass] { pass.cancel(); });
    QPointer<PullRequestInspectorModel> self(this);
    pass.whenFinished([self, generation, then = std::move(then)] {
        // A superseded pass may end after its successor has started; the generation check keeps it
        // from clearing the successor's slot.
        if (self && self->inFlight_ && self->inFlight_->generation == generation) self->inFlight_.reset();
        then();
    });
    // Comes last because a pass can end right here, for example from the cache, and inFlight_ and
    // the handler must be in place by then. It gets its own Pass, since inFlight_ may be reset
    // while the pass is still being read.
    performLoad(Pass{context, revision, force, generation, pass});
}

void PullRequestInspectorModel::refreshLoop(LoadContext context, std::uint64_t revision, Task caller)
{
    // A pass that scheduled nothing, or that stopped retries, ends the caller's task here.
    if (caller.isCancelled() || !nextRefreshAt_ || automaticRetryStopped_) {
        caller.finish();
        return;
    }
    // Rounding up avoids waking before the due time, when the cache or the back-off would end the
    // pass without a request: 2.0005 s becomes 2001 ms. The one-second floor keeps an overdue date
    // from turning the loop into a busy one.
    double seconds = std::max(1.0, (*nextRefreshAt_ - now_()).count());
    Task wait = scheduler_->sleep(Scheduler::Duration(static_cast<long long>(std::ceil(seconds * 1000))));
    caller.onCancel([wait] { wait.cancel(); });
    QPointer<PullRequestInspectorModel> self(this);
    wait.whenFinished([self, context, revision, caller, wait] {
        if (!self || wait.isCancelled() || caller.isCancelled()) {
            caller.finish();
            return;
        }
        self->joinOrStart(context, revision, false, true, caller, [self, context, revision, caller] {
            if (!self) {
                caller.finish();
                return;
            }
            // Goes round again with whatever nextRefreshAt_ the pass has just left.
            self->refreshLoop(context, revision, caller);
        });
    });
}

Task PullRequestInspectorModel::backgroundStep(const Pass& pass)
{
    Task job;
    pass.task.onCancel([job] { job.cancel(); });
    // A model that is gone delivers nothing; its pass still ends, so nobody waits for ever.
    QPointer<PullRequestInspectorModel> self(this);
    job.whenFinished([self, task = pass.task] {
        if (!self) task.finish();
    });
    return job;
}

bool PullRequestInspectorModel::isCurrent(const Pass& pass) const
{
    return !pass.task.isCancelled() && generation_ == pass.generation;
}

void PullRequestInspectorModel::performLoad(const Pass& pass)
{
    if (pass.task.isCancelled()) {
        pass.task.finish();
        return;
    }
    // A new context starts from nothing. A new revision alone drops the resolved remote and lifts
    // the retry stop, but keeps the shown state and the failure count.
    const bool contextChanged = !loadContext_ || *loadContext_ != pass.context;
    const bool changed = contextChanged || !metadataRevision_ || *metadataRevision_ != pass.revision;
    if (contextChanged) {
        setState(Loading{});
        setRefreshError(std::nullopt);
        failureCount_ = 0;
        automaticRetryStopped_ = false;
        nextRefreshAt_.reset();
    }
    if (pass.force || changed) {
        remoteCache_.reset();
        automaticRetryStopped_ = false;
    }
    loadContext_ = pass.context;
    metadataRevision_ = pass.revision;
    if (!pass.force && !changed) {
        // Only an unforced repeat of the same question respects the back-off: after a first
        // failure at 0 s, a pass at 30 s ends here with the state untouched, and one at 60 s goes
        // on.
        const bool backingOff = failureCount_ >= 1 && nextRefreshAt_ && *nextRefreshAt_ > now_();
        if (automaticRetryStopped_ || backingOff) {
            pass.task.finish();
            return;
        }
    }
    // A remote still cached here belongs to this context and revision, because a change or a
    // forced pass has cleared it above.
    if (remoteCache_) {
        continueWithRemote(pass, remoteCache_->remote);
        return;
    }

    runInBackground<std::optional<HostingRemote>>(
        this, [remote = remote_, path = pass.context.path](std::stop_token stop) { return remote(path, stop); },
        [this, pass](Outcome<std::optional<HostingRemote>> outcome) {
            if (!outcome.succeeded()) {
                // Called without checking isCurrent first, since applyFailure does that itself.
                applyFailure(pass, outcome.error);
                pass.task.finish();
                return;
            }
            if (!isCurrent(pass)) {
                pass.task.finish();
                return;
            }
            // An answer of no remote is kept as well, so repeated unforced passes do not resolve
            // the path again.
            remoteCache_ = RemoteCache{pass.context, pass.revision, *outcome.value};
            continueWithRemote(pass, *outcome.value);
        },
        WorkPriority::userInitiated, backgroundStep(pass));
}

void PullRequestInspectorModel::continueWithRemote(const Pass& pass, const std::optional<HostingRemote>& remote)
{
    if (!remote) {
        setState(Unavailable{});
        setRefreshError(std::nullopt);
        // With no next date refreshLoop ends, so this result stays until a caller asks again.
        nextRefreshAt_.reset();
        pass.task.finish();
        return;
    }
    // The host alone picks the account: a self-hosted host says nothing about the service.
    const auto& accounts = pass.context.accounts;
    auto match = std::find_if(accounts.begin(), accounts.end(), [&remote](const HostingAccount& account) {
        return accountServesRemoteHost(account.host, remote->host);
    });
    if (match == accounts.end()) {
        setState(Connect{*remote});
        setRefreshError(std::nullopt);
        nextRefreshAt_.reset();
        pass.task.finish();
        return;
    }
    const HostingAccount account = *match;
    const CacheKey key{*remote, account};
    if (!pass.force) {
        if (auto cached = cache_.find(key);
            cached != cache_.end() && (now_() - cached->second.date).count() < cacheLifetime) {
            setState(Loaded{*remote, account, cached->second.requests});
            nextRefreshAt_ = adding(cached->second.date, refreshInterval);
            pass.task.finish();
            return;
        }
    }
    // A list already on screen stays there while it refreshes, so the card does not flicker.
    auto* shown = std::get_if<Loaded>(&state_);
    if (!shown || shown->remote != *remote || shown->account != account) {
        setState(Loading{});
        setRefreshError(std::nullopt);
    }

    runInBackground<std::vector<HostedPullRequest>>(
        this,
        [requests = requests_, remote = *remote, account](std::stop_token stop) {
            return requests(remote, account, stop);
        },
        [this, pass, key](Outcome<std::vector<HostedPullRequest>> outcome) {
            if (!outcome.succeeded()) {
                applyFailure(pass, outcome.error);
                pass.task.finish();
                return;
            }
            if (!isCurrent(pass)) {
                pass.task.finish();
                return;
            }
            // The whole cache is dropped once it holds 51 entries, even if this key is among them,
            // so the size never passes 51.
            if (cache_.size() >= cacheCapacity) cache_.clear();
            const Date stored = now_();
            // The cache takes its copy before the next line moves the list into the state.
            cache_[key] = CacheEntry{stored, *outcome.value};
            setState(Loaded{key.remote, key.account, std::move(*outcome.value)});
            setRefreshError(std::nullopt);
            failureCount_ = 0;
            automaticRetryStopped_ = false;
            nextRefreshAt_ = adding(stored, refreshInterval);
            pass.task.finish();
        },
        WorkPriority::userInitiated, backgroundStep(pass));
}

void PullRequestInspectorModel::applyFailure(const Pass& pass, const std::exception_ptr& error)
{
    // Cancelled and superseded passes leave no trace: no message, no counted failure, no new date.
    if (isHostingCancellation(error) || !isCurrent(pass)) return;
    std::string description = describeError(error);
    // A loaded list stays on screen with the error beside it; any other state is replaced by
    // Failed.
    if (std::holds_alternative<Loaded>(state_)) {
        setRefreshError(description);
    } else {
        setState(Failed{description});
    }
    failureCount_ = std::min(failureCount_ + 1, maximumFailureCount);
    auto hosting = hostingError(error);
    automaticRetryStopped_ = hosting && (hosting->kind() == HostingError::Kind::authenticationRequired ||
                                         hosting->kind() == HostingError::Kind::accessDenied ||
                                         hosting->kind() == HostingError::Kind::notFound);
    // Failures 1 to 4 in a row wait 60, 120, 240 and 480 s; the fifth gives 960, cut to 900, and
    // the capped count keeps it there.
    double delay = std::min(refreshInterval * std::pow(2.0, failureCount_ - 1), maximumBackOff);
    if (hosting && hosting->kind() == HostingError::Kind::rateLimited) {
        // The longer wait wins, and maximumBackOff does not limit the service's time: on a first
        // failure 20 s becomes 60, while 3600 s stays 3600.
        delay = std::max(delay, hosting->retryAfter().value_or(refreshInterval));
    }
    if (automaticRetryStopped_) {
        // Clearing the date ends refreshLoop, and the flag turns away unforced passes until the
        // context or revision changes or a forced pass runs.
        nextRefreshAt_.reset();
    } else {
        nextRefreshAt_ = adding(now_(), delay);
    }
}

} // namespace tandril
