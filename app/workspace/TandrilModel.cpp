/*
 * Keeps the worktree listings of the repositories and refreshes them through git work in the
 * background, with one registered run per repository at a time. A request gets a caller task,
 * which joins or waits for the run in repositoryRefreshTasks_ or starts one; the outcome then goes
 * to applySuccess(), applyFailure() or finishCancelledRefresh(), which act only if their task ID
 * is still the registered one. Removing a repository raises its generation, so requests still
 * waiting from before end without starting. The caller task only tells that a request has ended;
 * listings and errors are kept in the model's tables, whose changes are signalled.
 */
#include "app/workspace/TandrilModel.h"

#include "app/concurrency/Background.h"
#include "app/workspace/WorkspaceDataClient.h"

#include "core/PathForm.h"
#include "services/git/GitMetadataNames.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <utility>

namespace tandril {

namespace {

std::map<std::string, std::string> branchesByPath(const TandrilModel::Snapshots& snapshots)
{
    std::map<std::string, std::string> branches;
    for (const auto& snapshot : snapshots) {
        branches[snapshot.path] = snapshot.branch; // a later duplicate wins
    }
    return branches;
}

} // namespace

// True when a hosting remote found earlier may no longer hold: after a full listing, when a
// changed path ends in a git configuration file name in whatever folder, or when a worktree was
// added, removed or switched branch. Going from `main` to `fix` counts; a new head on the same
// branch doesn't.
bool refreshInvalidatesHosting(const TandrilModel::ChangedPaths& changedPaths, const TandrilModel::Snapshots& previous,
                               const TandrilModel::Snapshots& snapshots)
{
    if (changedPaths.isEverything()) {
        return true;
    }
    for (const auto& path : changedPaths.paths()) {
        auto name = lastPathComponent(path);
        if (name == gitmetadata::configurationFile || name == gitmetadata::worktreeConfigurationFile) {
            return true;
        }
    }
    return branchesByPath(previous) != branchesByPath(snapshots);
}

TandrilModel::TandrilModel(WorktreesOperation worktrees, ChangedWorktreesOperation changedWorktrees, NowOperation now,
                           QObject* parent)
    : QObject(parent), worktrees_(std::move(worktrees)), changedWorktrees_(std::move(changedWorktrees)),
      now_(std::move(now))
{
}

TandrilModel::TandrilModel(const WorkspaceDataClient& client, QObject* parent)
    : TandrilModel(client.worktrees, client.refreshWorktrees, systemClock(), parent)
{
}

TandrilModel::NowOperation TandrilModel::systemClock()
{
    return [] { return Date(std::chrono::system_clock::now()); };
}

TandrilModel::~TandrilModel()
{
    // Stops git at once; waiters of these tasks find the model gone and end.
    for (auto& [id, entry] : repositoryRefreshTasks_) {
        entry.task.cancel();
    }
}

std::uint64_t TandrilModel::gitMetadataRevision(const Uuid& repositoryID) const
{
    auto it = gitMetadataRevisionByRepositoryID_.find(repositoryID);
    return it == gitMetadataRevisionByRepositoryID_.end() ? 0 : it->second;
}

// 0 until the first removal; each removal adds one.
std::uint64_t TandrilModel::generation(const Uuid& repositoryID) const
{
    auto it = repositoryGenerations_.find(repositoryID);
    return it == repositoryGenerations_.end() ? 0 : it->second;
}

std::optional<TandrilModel::RepositoryRefreshTask> TandrilModel::currentRefreshTask(const Uuid& repositoryID) const
{
    auto it = repositoryRefreshTasks_.find(repositoryID);
    if (it == repositoryRefreshTasks_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Call it after worktreesByRepositoryID_ has changed and before updateChats(), which filters by
// the path set. The set is replaced, not edited, and only if the paths differ; the version goes up
// even when just a branch changed.
void TandrilModel::announceWorktreesChanged()
{
    std::set<std::string> paths;
    for (const auto& [id, snapshots] : worktreesByRepositoryID_) {
        for (const auto& snapshot : snapshots) {
            paths.insert(snapshot.path);
        }
    }
    if (paths != *worktreePaths_) worktreePaths_ = std::make_shared<const std::set<std::string>>(std::move(paths));
    ++worktreesVersion_;
    emit worktreesByRepositoryIDChanged();
}

void TandrilModel::announceGitMetadataChanged()
{
    ++gitMetadataVersion_;
    emit gitMetadataRevisionByRepositoryIDChanged();
}

// `chats` may be chatsByWorktreePath_ itself, as when a listing has changed, so the filtered table
// is built apart and moved in only after the loop.
void TandrilModel::updateChats(const ChatTable& chats)
{
    const auto& paths = worktreePaths();
    ChatTable kept;
    for (const auto& [path, sessions] : chats) {
        if (paths.contains(path)) {
            kept.emplace(path, sessions);
        }
    }
    if (kept != chatsByWorktreePath_) {
        chatsByWorktreePath_ = std::move(kept);
        emit chatsByWorktreePathChanged();
    }
}

// A run already registered is returned whatever its kind, and `changedPaths` is then ignored.
// Callers therefore wait out a run that doesn't suit them first.
TandrilModel::RepositoryRefreshTask TandrilModel::startOrJoinRefreshTask(const Repository& repository,
                                                                         const ChangedPaths& changedPaths)
{
    const auto repositoryID = repository.id;
    if (auto it = repositoryRefreshTasks_.find(repositoryID); it != repositoryRefreshTasks_.end()) {
        return it->second;
    }
    // Tells this run from a later one for the same repository, so an outcome that comes late can't
    // touch the newer entry.
    const auto taskID = Uuid::random();
    const bool full = changedPaths.isEverything();
    if (full) {
        refreshingRepositoryIDs_.insert(repositoryID);
        emit refreshingRepositoryIDsChanged();
    }
    // A copy of the listing at the start: an incremental run is given it to work from, and the new
    // branches are compared with it.
    Snapshots previous;
    if (auto it = worktreesByRepositoryID_.find(repositoryID); it != worktreesByRepositoryID_.end()) {
        previous = it->second;
    }

    Task task;
    // Captures copies and not `this`, since the model may be destroyed while it runs.
    std::function<Snapshots(std::stop_token)> work =
        [worktrees = worktrees_, changedWorktrees = changedWorktrees_, repository, previous,
         changedPaths](std::stop_token stop) -> Snapshots {
        if (changedPaths.isEverything()) {
            return worktrees(repository, stop);
        }
        return changedWorktrees(repository, previous, changedPaths, stop);
    };
    std::function<void(Outcome<Snapshots>)> deliver = [this, repositoryID, previous, changedPaths, taskID,
                                                       task](Outcome<Snapshots> outcome) {
        // A result that arrives after a cancellation counts as cancelled as well.
        if ((outcome.succeeded() && task.isCancelled()) || isCancellation(outcome.error)) {
            finishCancelledRefresh(repositoryID, taskID);
            return;
        }
        if (outcome.succeeded()) {
            // Must come before the move of the snapshots on the next line.
            const bool invalidates = refreshInvalidatesHosting(changedPaths, previous, *outcome.value);
            applySuccess(Success{repositoryID, std::move(*outcome.value), invalidates}, taskID);
        } else {
            applyFailure(Failure{repositoryID, describeError(outcome.error)}, taskID);
        }
    };
    runInBackground(this, std::move(work), std::move(deliver),
                    full ? WorkPriority::userInitiated : WorkPriority::utility, task);

    RepositoryRefreshTask entry{taskID, full, task};
    repositoryRefreshTasks_.emplace(repositoryID, entry);
    return entry;
}

void TandrilModel::clearRefreshEntry(const Uuid& repositoryID)
{
    repositoryRefreshTasks_.erase(repositoryID);
    if (refreshingRepositoryIDs_.erase(repositoryID) > 0) {
        emit refreshingRepositoryIDsChanged();
    }
}

// After removeRepository() the entry may be gone or belong to a new run, so a cancelled run clears
// only an entry with its own ID.
void TandrilModel::finishCancelledRefresh(const Uuid& repositoryID, const Uuid& taskID)
{
    auto it = repositoryRefreshTasks_.find(repositoryID);
    if (it != repositoryRefreshTasks_.end() && it->second.id == taskID) {
        clearRefreshEntry(repositoryID);
    }
}

void TandrilModel::recordRefreshTimes(const Snapshots& worktrees)
{
    if (worktrees.empty()) {
        return;
    }
    const auto time = now_();
    for (const auto& snapshot : worktrees) {
        lastRefreshedAtByWorktreeID_[snapshot.path] = time;
    }
    emit lastRefreshedAtByWorktreeIDChanged();
}

// An equal listing isn't stored or announced again, but its refresh times are recorded and an
// earlier error is cleared. The entry goes last, so a refresh asked for by a directly connected
// slot meanwhile joins or waits for this run.
void TandrilModel::applySuccess(const Success& success, const Uuid& taskID)
{
    auto entry = repositoryRefreshTasks_.find(success.repositoryID);
    if (entry == repositoryRefreshTasks_.end() || entry->second.id != taskID) {
        return;
    }
    auto stored = worktreesByRepositoryID_.find(success.repositoryID);
    if (stored == worktreesByRepositoryID_.end() || stored->second != success.worktrees) {
        worktreesByRepositoryID_[success.repositoryID] = success.worktrees;
        announceWorktreesChanged();
        updateChats(chatsByWorktreePath_);
    }
    recordRefreshTimes(success.worktrees);
    if (errorsByRepositoryID_.erase(success.repositoryID) > 0) {
        emit errorsByRepositoryIDChanged();
    }
    if (success.invalidatesHosting) {
        // A missing revision starts at 0, so the first change gives 1, which differs from what
        // gitMetadataRevision() reports for an unknown repository.
        auto& revision = gitMetadataRevisionByRepositoryID_[success.repositoryID];
        revision += 1; // wraps on purpose
        announceGitMetadataChanged();
    }
    clearRefreshEntry(success.repositoryID);
}

// Leaves the last good worktrees in place and stores only the message. The same message twice in a
// row is signalled once.
void TandrilModel::applyFailure(const Failure& failure, const Uuid& taskID)
{
    auto entry = repositoryRefreshTasks_.find(failure.repositoryID);
    if (entry == repositoryRefreshTasks_.end() || entry->second.id != taskID) {
        return;
    }
    auto [stored, inserted] = errorsByRepositoryID_.try_emplace(failure.repositoryID, failure.message);
    if (inserted || stored->second != failure.message) {
        stored->second = failure.message;
        emit errorsByRepositoryIDChanged();
    }
    clearRefreshEntry(failure.repositoryID);
}

Task TandrilModel::refreshRepository(const Repository& repository)
{
    Task caller;
    refreshRepository(repository, generation(repository.id), caller);
    return caller;
}

// Runs again after an incremental refresh it waited for, until none is registered. The generation
// is the one at the request: asked at 0 and removed while waiting, the repository is at 1, and the
// request ends without a listing.
void TandrilModel::refreshRepository(const Repository& repository, std::uint64_t expectedGeneration, Task caller)
{
    if (generation(repository.id) != expectedGeneration) {
        caller.finish();
        return;
    }
    if (auto it = repositoryRefreshTasks_.find(repository.id); it != repositoryRefreshTasks_.end() && !it->second.isFull) {
        // A full listing waits for the incremental one rather than cancelling it.
        QPointer<TandrilModel> self(this);
        it->second.task.whenFinished([self, repository, expectedGeneration, caller] {
            if (!self || caller.isCancelled()) {
                caller.finish();
                return;
            }
            self->refreshRepository(repository, expectedGeneration, caller);
        });
        return;
    }
    if (caller.isCancelled()) {
        caller.finish();
        return;
    }
    // Joins a full refresh in flight; the caller's cancellation never reaches a shared task.
    auto refresh = startOrJoinRefreshTask(repository, ChangedPaths::everything());
    refresh.task.whenFinished([caller] { caller.finish(); });
}

Task TandrilModel::refreshChangedWorktrees(const Repository& repository, ChangedPaths changedPaths)
{
    Task caller;
    if (repositoryGenerations_.contains(repository.id)) {
        // Reports for a removed identifier are ignored for good.
        caller.finish();
        return caller;
    }
    waitForChangedRefresh(repository, std::move(changedPaths), caller);
    return caller;
}

// Waits for a running refresh of either kind, because joining it would lose `changedPaths`. It
// then looks again, as another waiter may have started a run first. A generation other than 0
// means the repository was removed meanwhile.
void TandrilModel::waitForChangedRefresh(const Repository& repository, ChangedPaths changedPaths, Task caller)
{
    if (auto it = repositoryRefreshTasks_.find(repository.id); it != repositoryRefreshTasks_.end()) {
        QPointer<TandrilModel> self(this);
        it->second.task.whenFinished([self, repository, changedPaths = std::move(changedPaths), caller]() mutable {
            if (!self || caller.isCancelled() || self->generation(repository.id) != 0) {
                caller.finish();
                return;
            }
            self->waitForChangedRefresh(repository, std::move(changedPaths), caller);
        });
        return;
    }
    if (caller.isCancelled()) {
        caller.finish();
        return;
    }
    auto refresh = startOrJoinRefreshTask(repository, changedPaths);
    // No run was registered, so this one was started for this caller and its cancellation is
    // passed on.
    caller.onCancel([task = refresh.task] { task.cancel(); });
    refresh.task.whenFinished([caller] { caller.finish(); });
}

namespace {

// State of one refreshRepositories() call, shared by its continuations: `next` is the first pair
// not yet started, `running` counts the children not yet ended.
struct RefreshGroup {
    std::vector<std::pair<Repository, std::uint64_t>> pairs;
    std::size_t next = 0;
    std::size_t running = 0;
    std::vector<Task> children;
};

constexpr std::size_t maximumConcurrentRefreshes = 2;

} // namespace

// Starts up to two refreshes, then one more whenever a child ends. With five repositories, 0 and 1
// start first, the first to end starts 2, and the caller finishes once `next` is 5 and `running`
// is 0. After a cancellation the last running child finishes the caller.
Task TandrilModel::refreshRepositories(std::vector<Repository> repositories)
{
    Task caller;
    auto group = std::make_shared<RefreshGroup>();
    for (auto& repository : repositories) {
        // Read now, before the move, so that a repository removed while it queues is skipped.
        auto current = generation(repository.id);
        group->pairs.emplace_back(std::move(repository), current);
    }
    if (group->pairs.empty()) {
        caller.finish();
        return caller;
    }
    caller.onCancel([weakGroup = std::weak_ptr<RefreshGroup>(group)] {
        if (auto strong = weakGroup.lock()) {
            for (const auto& child : strong->children) {
                child.cancel();
            }
        }
    });

    QPointer<TandrilModel> self(this);
    auto startNext = std::make_shared<std::function<void()>>();
    // A strong pointer to itself inside the function would keep it from ever being released.
    std::weak_ptr<std::function<void()>> weakStartNext = startNext;
    *startNext = [self, group, caller, weakStartNext] {
        // Index and count move on before the refresh is asked for, since that may finish the child
        // at once.
        auto [repository, expected] = group->pairs[group->next++];
        group->running += 1;
        Task child;
        group->children.push_back(child);
        // The continuation keeps the starter alive until the last child has ended.
        child.whenFinished([self, group, caller, starter = weakStartNext.lock()] {
            group->running -= 1;
            if (self && !caller.isCancelled() && group->next < group->pairs.size()) {
                (*starter)();
            } else if (group->running == 0 && (group->next >= group->pairs.size() || !self || caller.isCancelled())) {
                // The group holds the children and their continuations hold the group; this breaks
                // the circle.
                group->children.clear();
                caller.finish();
            }
        });
        if (self) {
            self->refreshRepository(repository, expected, child);
        } else {
            child.finish();
        }
    };
    while (group->running < maximumConcurrentRefreshes && group->next < group->pairs.size() && !caller.isFinished()) {
        (*startNext)();
    }
    return caller;
}

Task TandrilModel::refreshUnloadedRepositories(const std::vector<Repository>& repositories)
{
    std::vector<Repository> unloaded;
    for (const auto& repository : repositories) {
        // A repository with an empty listing counts as loaded; one whose attempts have all failed
        // doesn't.
        if (!worktreesByRepositoryID_.contains(repository.id)) {
            unloaded.push_back(repository);
        }
    }
    return refreshRepositories(std::move(unloaded));
}

// The generation goes up first, so requests woken by the cancellation below already see the
// repository as removed.
void TandrilModel::removeRepository(const Uuid& repositoryID)
{
    repositoryGenerations_[repositoryID] = generation(repositoryID) + 1;
    if (auto it = repositoryRefreshTasks_.find(repositoryID); it != repositoryRefreshTasks_.end()) {
        // Copied and unregistered before cancelling, so the outcome finds no entry of its own and
        // is dropped.
        auto task = it->second.task;
        repositoryRefreshTasks_.erase(it);
        task.cancel();
    }
    std::vector<std::string> removedPaths;
    if (auto it = worktreesByRepositoryID_.find(repositoryID); it != worktreesByRepositoryID_.end()) {
        for (const auto& snapshot : it->second) {
            removedPaths.push_back(snapshot.path);
        }
        worktreesByRepositoryID_.erase(it);
        announceWorktreesChanged();
    }
    if (errorsByRepositoryID_.erase(repositoryID) > 0) {
        emit errorsByRepositoryIDChanged();
    }
    if (refreshingRepositoryIDs_.erase(repositoryID) > 0) {
        emit refreshingRepositoryIDsChanged();
    }
    if (gitMetadataRevisionByRepositoryID_.erase(repositoryID) > 0) {
        announceGitMetadataChanged();
    }
    // Already without this repository's worktrees. A path that another repository lists too keeps
    // its refresh time.
    const auto& remaining = worktreePaths();
    bool timesChanged = false;
    for (const auto& path : removedPaths) {
        if (!remaining.contains(path)) {
            timesChanged |= lastRefreshedAtByWorktreeID_.erase(path) > 0;
        }
    }
    if (timesChanged) {
        emit lastRefreshedAtByWorktreeIDChanged();
    }
    updateChats(chatsByWorktreePath_);
}

} // namespace tandril
