#include "app/workspace/repositories/RepositoryHealthModel.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "core/WorktreeHealth.h"
#include "services/ServiceMessages.h"

#include <QPointer>

namespace tandril {

struct RepositoryHealthModel::Refresh {
    std::vector<WorktreeSnapshot> worktrees;
    std::map<std::string, std::uint64_t> revisions;
    std::vector<HostingAccount> accounts;
    bool force = false;
    std::size_t index = 0;
    Task task;
};

struct RepositoryHealthModel::AncestryCheck {
    AncestryKey key;
    std::string head;
    HostingRemote remote;
    HostingAccount account;
    Task caller;
    std::function<void()> done;
    std::vector<std::string> candidates; // merged heads to ask about, in request order
    std::size_t index = 0;
    std::set<std::string> heads;
    std::optional<std::string> error; // the last failure's message
};

struct RepositoryHealthModel::CleanupRun {
    std::vector<WorktreeSnapshot> worktrees;
    Repository repository;
    bool deleteBranches = false;
    std::size_t index = 0;
    Task task;
    // The removal git is doing, if any.
    std::optional<Task> removal;
};

namespace {

// Work that a forced removal would throw away: such a worktree is never handed to removal,
// whatever the caller ticked.
bool holdsLocalWork(const WorktreeSnapshot& worktree)
{
    const auto& status = worktree.status;
    return worktree.isPrimary() || !status.isKnown || status.changedCount > 0 || status.aheadCount > 0 ||
           worktree.lockedReason.has_value();
}

} // namespace

RepositoryHealthModel::RepositoryHealthModel(WorkspaceDataClient data, std::shared_ptr<Scheduler> scheduler, Clock now,
                                             QObject* parent)
    : QObject(parent), data_(std::move(data)), scheduler_(std::move(scheduler)), now_(std::move(now))
{
}

RepositoryHealthModel::~RepositoryHealthModel()
{
    if (!currentRun_) return;
    // Nothing continues the run now; whoever waits for it hears of its end once the worktree
    // under way is removed whole.
    const Task task = currentRun_->task;
    if (currentRun_->removal && !currentRun_->removal->isFinished()) {
        currentRun_->removal->whenFinished([task] { task.finish(); });
    } else {
        task.finish();
    }
}

std::optional<Task> RepositoryHealthModel::cleanupRun() const
{
    if (!currentRun_) return std::nullopt;
    return currentRun_->task;
}

int RepositoryHealthModel::cleanupWorktreesAfterCurrent() const
{
    if (!currentRun_ || currentRun_->index >= currentRun_->worktrees.size()) return 0;
    return static_cast<int>(currentRun_->worktrees.size() - currentRun_->index - 1);
}

RepositoryHealthModel::AncestryKey RepositoryHealthModel::keyOf(const WorktreeSnapshot& worktree)
{
    return {worktree.path, worktree.branch, worktree.head};
}

PullRequestInspectorModel* RepositoryHealthModel::requestModel(const std::string& worktreePath) const
{
    const auto found = requestModels_.find(worktreePath);
    return found == requestModels_.end() ? nullptr : found->second;
}

std::vector<HostedPullRequest> RepositoryHealthModel::requests(const std::string& worktreePath) const
{
    const auto* model = requestModel(worktreePath);
    if (!model) return {};
    const auto* loaded = std::get_if<PullRequestInspectorModel::Loaded>(&model->state());
    return loaded ? loaded->requests : std::vector<HostedPullRequest>{};
}

std::optional<HostingRemote> RepositoryHealthModel::hostingRemote(const std::string& worktreePath) const
{
    const auto* model = requestModel(worktreePath);
    if (!model) return std::nullopt;
    if (const auto* loaded = std::get_if<PullRequestInspectorModel::Loaded>(&model->state())) return loaded->remote;
    if (const auto* connect = std::get_if<PullRequestInspectorModel::Connect>(&model->state())) return connect->remote;
    return std::nullopt;
}

std::set<std::string> RepositoryHealthModel::mergedAncestorHeads(const WorktreeSnapshot& worktree) const
{
    const auto found = ancestry_.find(keyOf(worktree));
    return found == ancestry_.end() ? std::set<std::string>{} : found->second;
}

std::optional<std::string> RepositoryHealthModel::ancestryError(const std::string& path, const std::string& branch,
                                                                const std::optional<std::string>& head) const
{
    const auto found = ancestryErrors_.find({path, branch, head});
    return found == ancestryErrors_.end() ? std::nullopt : std::optional(found->second);
}

PullRequestInspectorModel* RepositoryHealthModel::ensureRequestModel(const std::string& path)
{
    if (auto* existing = requestModel(path)) return existing;
    auto* model = new PullRequestInspectorModel(data_.hostingRemote, data_.pullRequests, now_, scheduler_, this);
    connect(model, &PullRequestInspectorModel::stateChanged, this, [this, path] {
        emit worktreeFactsChanged(path);
        emit changed();
    });
    connect(model, &PullRequestInspectorModel::refreshErrorChanged, this, &RepositoryHealthModel::changed);
    requestModels_[path] = model;
    emit worktreeFactsChanged(path);
    emit changed();
    return model;
}

void RepositoryHealthModel::forgetAncestry(const AncestryKey& key)
{
    const bool removed = ancestry_.erase(key) + ancestryErrors_.erase(key) > 0;
    if (!removed) return;
    emit worktreeFactsChanged(std::get<0>(key));
    emit changed();
}

Task RepositoryHealthModel::refresh(const std::vector<WorktreeSnapshot>& worktrees,
                                    const std::map<std::string, std::uint64_t>& revisions,
                                    const std::vector<HostingAccount>& accounts, bool force)
{
    std::set<std::string> paths;
    std::set<AncestryKey> keys;
    for (const auto& worktree : worktrees) {
        paths.insert(worktree.path);
        keys.insert(keyOf(worktree));
    }
    std::set<std::string> prunedPaths;
    for (auto entry = requestModels_.begin(); entry != requestModels_.end();) {
        if (paths.contains(entry->first)) {
            ++entry;
            continue;
        }
        // Later: a load of the dropped model may be what is running right now.
        entry->second->disconnect(this);
        entry->second->deleteLater();
        prunedPaths.insert(entry->first);
        entry = requestModels_.erase(entry);
    }
    const auto unlisted = [&](const auto& entry) {
        if (keys.contains(entry.first)) return false;
        prunedPaths.insert(std::get<0>(entry.first));
        return true;
    };
    std::erase_if(ancestry_, unlisted);
    std::erase_if(ancestryErrors_, unlisted);
    for (const auto& path : prunedPaths) emit worktreeFactsChanged(path);
    if (!prunedPaths.empty()) emit changed();

    auto run = std::make_shared<Refresh>(Refresh{worktrees, revisions, accounts, force, 0, Task()});
    refreshStep(run);
    return run->task;
}

void RepositoryHealthModel::refreshStep(const std::shared_ptr<Refresh>& run)
{
    if (run->index >= run->worktrees.size() || run->task.isCancelled()) {
        run->task.finish();
        return;
    }
    const WorktreeSnapshot& worktree = run->worktrees[run->index];
    auto* model = ensureRequestModel(worktree.path);
    const auto revision = run->revisions.find(worktree.path);
    const Task load = model->refresh(worktree.path, worktree.branch, run->accounts,
                                     revision == run->revisions.end() ? 0 : revision->second, run->force);
    run->task.onCancel([load] { load.cancel(); });
    QPointer<RepositoryHealthModel> self(this);
    load.whenFinished([self, run] {
        if (!self) {
            run->task.finish();
            return;
        }
        self->refreshAncestry(run->worktrees[run->index], run->task, [self, run] {
            if (!self) {
                run->task.finish();
                return;
            }
            ++run->index;
            self->refreshStep(run);
        });
    });
}

void RepositoryHealthModel::refreshAncestry(const WorktreeSnapshot& worktree, const Task& caller,
                                            std::function<void()> done)
{
    const AncestryKey key = keyOf(worktree);
    const auto* model = requestModel(worktree.path);
    const auto* loaded = model ? std::get_if<PullRequestInspectorModel::Loaded>(&model->state()) : nullptr;
    if (caller.isCancelled() || worktree.isPrimary() || !worktree.head || !loaded || model->refreshError()) {
        forgetAncestry(key);
        done();
        return;
    }

    auto check = std::make_shared<AncestryCheck>();
    check->key = key;
    check->head = *worktree.head;
    check->remote = loaded->remote;
    check->account = loaded->account;
    check->caller = caller;
    check->done = std::move(done);
    for (const auto& request : loaded->requests) {
        // A merged request on the worktree's own head counts without asking.
        if (request.state == HostedPullRequestState::merged && request.headSHA && *request.headSHA != *worktree.head) {
            check->candidates.push_back(*request.headSHA);
        }
    }
    continueAncestry(check);
}

void RepositoryHealthModel::continueAncestry(const std::shared_ptr<AncestryCheck>& check)
{
    if (check->index >= check->candidates.size()) {
        if (check->caller.isCancelled()) {
            forgetAncestry(check->key);
        } else {
            bool changedEntry = !ancestry_.contains(check->key) || ancestry_[check->key] != check->heads;
            ancestry_[check->key] = check->heads;
            if (check->error) {
                const auto found = ancestryErrors_.find(check->key);
                changedEntry = found == ancestryErrors_.end() || found->second != *check->error || changedEntry;
                ancestryErrors_[check->key] = *check->error;
            } else {
                changedEntry = ancestryErrors_.erase(check->key) > 0 || changedEntry;
            }
            if (changedEntry) {
                emit worktreeFactsChanged(std::get<0>(check->key));
                emit changed();
            }
        }
        check->done();
        return;
    }
    const std::string candidate = check->candidates[check->index];
    Task query;
    check->caller.onCancel([query] { query.cancel(); });
    runInBackground<bool>(
        this,
        [isHostedAncestor = data_.isHostedAncestor, check, candidate](std::stop_token stop) {
            return isHostedAncestor(check->head, candidate, check->remote, check->account, stop);
        },
        [this, check, candidate](Outcome<bool> outcome) {
            if (outcome.succeeded() && *outcome.value) check->heads.insert(candidate);
            if (check->caller.isCancelled() || isCancellation(outcome.error)) {
                forgetAncestry(check->key);
                check->done();
                return;
            }
            if (outcome.error) check->error = describeError(outcome.error);
            ++check->index;
            continueAncestry(check);
        },
        WorkPriority::utility, query);
}

Task RepositoryHealthModel::performRefresh(const Repository& repository)
{
    const Uuid id = repository.id;
    return runInBackground<bool>(
        this,
        [fetch = data_.fetchRepository, repository](std::stop_token stop) {
            fetch(repository, stop);
            return true;
        },
        [this, id](Outcome<bool> outcome) {
            if (outcome.succeeded()) {
                if (refreshErrors_.erase(id) > 0) emit changed();
                return;
            }
            if (isCancellation(outcome.error)) return;
            const std::string message = describeError(outcome.error);
            const auto found = refreshErrors_.find(id);
            if (found != refreshErrors_.end() && found->second == message) return;
            refreshErrors_[id] = message;
            emit changed();
        },
        WorkPriority::userInitiated);
}

// Cleanup -----------------------------------------------------------------------------------

void RepositoryHealthModel::appendResult(std::string line)
{
    cleanupResults_.push_back(std::move(line));
    emit changed();
}

Task RepositoryHealthModel::cleanup(const std::vector<WorktreeSnapshot>& worktrees, const Repository& repository,
                                    bool deleteBranches)
{
    // A second run never overlaps the first.
    if (isCleaning_) return Task::finished();
    isCleaning_ = true;
    cleanupResults_.clear();
    cleanupCompletedCount_ = 0;
    cleanupCurrentWorktree_.reset();
    emit changed();
    auto run = std::make_shared<CleanupRun>(CleanupRun{worktrees, repository, deleteBranches, 0, Task(), std::nullopt});
    currentRun_ = run;
    cleanupStep(run);
    return run->task;
}

void RepositoryHealthModel::cleanupStep(const std::shared_ptr<CleanupRun>& run)
{
    const auto cancelledLine = [] { return appText("cleanupCancelledDescription").toStdString(); };
    const auto finishRun = [this, run] {
        isCleaning_ = false;
        cleanupCurrentWorktree_.reset();
        if (currentRun_ == run) currentRun_.reset();
        emit changed();
        run->task.finish();
    };
    if (run->index >= run->worktrees.size()) {
        finishRun();
        return;
    }
    if (run->task.isCancelled()) {
        appendResult(cancelledLine());
        finishRun();
        return;
    }
    const WorktreeSnapshot worktree = run->worktrees[run->index];
    const std::string name = worktree.name();
    cleanupCurrentWorktree_ = name;
    emit changed();

    auto afterProcessed = [this, run, cancelledLine, finishRun] {
        ++cleanupCompletedCount_;
        emit changed();
        if (run->task.isCancelled() && static_cast<std::size_t>(cleanupCompletedCount_) < run->worktrees.size()) {
            appendResult(cancelledLine());
            finishRun();
            return;
        }
        ++run->index;
        cleanupStep(run);
    };
    const auto failedLine = [name](const std::string& message) {
        return appText("cleanupFailedItem", {name, message}).toStdString();
    };

    if (holdsLocalWork(worktree)) {
        appendResult(failedLine(ServiceMessages::cleanupWorktreeUnsafe()));
        QPointer<RepositoryHealthModel> self(this);
        // Goes on from the event loop, as a removal would, so a long list never deepens the stack.
        detail::postToMainThread([self, afterProcessed] {
            if (self) afterProcessed();
        });
        return;
    }

    // Only this model knows which merged requests the hosting service confirmed; the removal
    // takes that head as safe and re-checks everything else in git.
    std::optional<std::string> verifiedHead;
    if (WorktreeHealth{worktree, requests(worktree.path), {}, Date(), mergedAncestorHeads(worktree)}
            .isHeadInMergedRequest()) {
        verifiedHead = worktree.head;
    }
    Task removal;
    run->removal = removal;
    run->task.onCancel([removal] { removal.cancel(); });
    runInBackground<bool>(
        this,
        [remove = data_.cleanupWorktree, worktree, repository = run->repository, deleteBranches = run->deleteBranches,
         verifiedHead](std::stop_token stop) {
            remove(worktree, repository, deleteBranches, verifiedHead, stop);
            return true;
        },
        [this, name, cancelledLine, finishRun, afterProcessed, failedLine](Outcome<bool> outcome) {
            if (outcome.succeeded()) {
                appendResult(appText("cleanupRemovedItem", {name}).toStdString());
            } else if (isCancellation(outcome.error)) {
                appendResult(appText("cleanupInterruptedItem", {name}).toStdString());
                appendResult(cancelledLine());
                finishRun();
                return;
            } else {
                appendResult(failedLine(describeError(outcome.error)));
            }
            afterProcessed();
        },
        WorkPriority::userInitiated, removal);
}

} // namespace tandril
