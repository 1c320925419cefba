/*
 * Builds the list of worktree snapshots for a repository and refreshes it without rerunning git
 * where earlier answers still hold. refreshWorktrees lists the entries, decides whether the change
 * is local or touches shared metadata, and lets a few threads call snapshotFor, which either
 * copies values from the previous snapshot or runs worktreeStatus and branchMetadata. The threads
 * share one index counter, one result list and one failure slot, and are joined before the list is
 * sorted. hostingRemote is a separate query that works out which remote and branch a worktree
 * pushes to.
 */
#include "services/git/GitService.h"

#include "core/PathForm.h"
#include "core/StandardOrder.h"
#include "services/git/GitRemoteReaders.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitStatusReader.h"
#include "services/git/GitText.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tandril {

using namespace gitsupport;

namespace {

constexpr std::size_t maximumParallelReads = 4;
// Entries of git's common directory that all worktrees share: branch and remote refs in their
// storage forms, and the config holding upstream settings.
constexpr std::string_view sharedMetadataNames[] = {"refs", "reftable", "packed-refs", "config"};

// Both arguments must already be resolved, because paths are compared as plain text. The added
// slash keeps the match to whole names: with common "/r/.git", "/r/.git/refs/heads/x" counts but
// "/r/.git/config.lock" does not.
bool changesSharedMetadata(const std::set<std::string>& resolvedChanges, const std::string& common)
{
    for (const auto& path : resolvedChanges) {
        // A change reported for the directory itself does not say what changed inside it, so it
        // counts as shared.
        if (path == common) return true;
        for (auto name : sharedMetadataNames) {
            std::string shared = common + "/" + std::string(name);
            if (path == shared || path.starts_with(shared + "/")) return true;
        }
    }
    return false;
}

} // namespace

GitStatus GitService::parseStatus(std::string_view output)
{
    return parseStatusCounts(output);
}

// With --no-optional-locks, status does not take the index lock to write back refreshed file data,
// so a background read does not get in the way of other git commands.
GitStatus GitService::worktreeStatus(const std::string& worktreePath, std::stop_token stop) const
{
    return parseStatus(
        runGit({"--no-optional-locks", "-C", worktreePath, "status", "--porcelain=v1", "-b"}, std::move(stop)));
}

// The result is filled in only after all three commands have run, so one that throws leaves the
// caller with no metadata rather than half of it.
WorktreeBranchMetadata GitService::branchMetadata(const std::string& worktreePath, const std::string& branch,
                                                  std::stop_token stop) const
{
    std::string date = runGit({"-C", worktreePath, "log", "-1", "--format=%ct"}, stop);
    std::string upstream = runGit({"-C", worktreePath, "for-each-ref", "--format=%(upstream)%09%(upstream:track)",
                                   "refs/heads/" + branch},
                                  stop);
    // Counts commits reachable from HEAD but from no remote-tracking ref; without any such refs,
    // that is the whole history of HEAD.
    std::string count = runGit({"-C", worktreePath, "rev-list", "--count", "HEAD", "--not", "--remotes"}, stop);

    WorktreeBranchMetadata metadata;
    if (auto seconds = parseCommitTimestamp(date)) metadata.lastCommitDate = Date(std::chrono::duration<double>(*seconds));
    switch (parseUpstreamState(upstream)) {
    case UpstreamState::tracking: metadata.remoteBranch = RemoteBranchState::tracking; break;
    case UpstreamState::deleted: metadata.remoteBranch = RemoteBranchState::deleted; break;
    case UpstreamState::none: metadata.remoteBranch = RemoteBranchState::none; break;
    }
    metadata.commitsNotOnRemotes = parseCommitCount(count);
    return metadata;
}

// Gives none when no remote can be chosen or when HEAD is detached, in which case --show-current
// prints nothing.
std::optional<HostingRemote> GitService::hostingRemote(const std::string& worktreePath) const
{
    auto remote = chooseRemoteName(runGit({"-C", worktreePath, "remote"}));
    if (!remote) return std::nullopt;
    // The "--" keeps a remote name that starts with a dash from being read as an option.
    std::string pushURL = gittext::trimmed(runGit({"-C", worktreePath, "remote", "get-url", "--push", "--", *remote}));
    std::string local = gittext::trimmed(runGit({"-C", worktreePath, "branch", "--show-current"}));
    if (local.empty()) return std::nullopt;
    std::string configuration = runGit({"-C", worktreePath, "for-each-ref",
                                        "--format=%(upstream:remotename)%09%(upstream:remoteref)%09%(push:remotename)%"
                                        "09%(push:remoteref)",
                                        "refs/heads/" + local});
    return HostingRemote::fromRemoteURL(pushURL, remoteBranchName(configuration, *remote, local));
}

std::vector<WorktreeSnapshot> GitService::worktrees(const Repository& repository, std::stop_token stop) const
{
    // No change set (nullopt) asks for a full read; an empty set would instead mean that nothing
    // changed.
    return refreshWorktrees(repository, {}, std::nullopt, std::move(stop));
}

// A failed git read becomes an unknown status or missing metadata, each independently of the
// other, while cancellation is thrown on to the caller.
WorktreeSnapshot GitService::snapshotFor(const WorktreeEntry& entry, const WorktreeSnapshot* previous, bool full,
                                         const std::optional<std::set<std::string>>& resolvedChanges,
                                         const Repository& repository, std::stop_token stop) const
{
    throwIfCancelled(stop);
    std::string resolved = resolvedPath(entry.path);

    // The change set is searched for the worktree's own root, not for files below it, so callers
    // must report roots. An unknown earlier status is tried again.
    bool readStatus = full || previous == nullptr || !previous->status.isKnown || previous->branch != entry.branch ||
                      previous->head != entry.head || (resolvedChanges && resolvedChanges->contains(resolved));
    GitStatus status = GitStatus::unknown();
    if (readStatus) {
        try {
            status = worktreeStatus(entry.path, stop);
        } catch (...) {
            // A read that failed because of the stop must not be recorded as an unknown status.
            throwIfCancelled(stop);
            status = GitStatus::unknown();
        }
    } else {
        // previous is not null here, since a null one forces readStatus.
        status = previous->status;
    }

    const auto& primary = repository.location.primaryWorktreePath;
    WorktreeRole role = primary && isSameFolder(*primary, entry.path) ? WorktreeRole::primary : WorktreeRole::linked;

    std::optional<WorktreeBranchMetadata> metadata;
    // Metadata depends on the head, the branch and the shared refs, so an edit to files alone
    // rereads the status but keeps this. Metadata missing from the previous snapshot is read
    // again.
    if (!full && previous != nullptr && previous->head == entry.head && previous->branch == entry.branch &&
        previous->branchMetadata) {
        metadata = previous->branchMetadata;
    } else {
        try {
            metadata = branchMetadata(entry.path, entry.branch, stop);
        } catch (...) {
            throwIfCancelled(stop);
            metadata = std::nullopt;
        }
    }

    WorktreeSnapshot snapshot;
    snapshot.path = entry.path;
    snapshot.branch = entry.branch;
    snapshot.head = entry.head;
    snapshot.status = status;
    snapshot.role = role;
    snapshot.lockedReason = entry.lockedReason;
    snapshot.prunableReason = entry.prunableReason;
    snapshot.branchMetadata = metadata;
    return snapshot;
}

std::vector<WorktreeSnapshot> GitService::refreshWorktrees(const Repository& repository,
                                                           const std::vector<WorktreeSnapshot>& previous,
                                                           const std::optional<std::set<std::string>>& changedPaths,
                                                           std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    const auto& location = repository.location;

    std::vector<WorktreeEntry> kept;
    for (auto& entry : worktreeEntries(commandDirectory(repository), stop)) {
        if (!entry.isBare && exists(entry.path)) kept.push_back(std::move(entry));
    }

    // Holds pointers into previous; if a path occurs twice, the later snapshot wins.
    std::unordered_map<std::string, const WorktreeSnapshot*> previousByPath;
    for (const auto& snapshot : previous) previousByPath[snapshot.path] = &snapshot;

    bool full = !changedPaths.has_value();
    std::optional<std::set<std::string>> resolvedChanges;
    if (changedPaths) {
        std::string common = location.gitCommonDirectoryPath;
        // When the stored common directory is just the worktree folder, git is asked for the real
        // one; otherwise "refs" and "config" would be looked for directly under the worktree.
        if (location.primaryWorktreePath && *location.primaryWorktreePath == location.gitCommonDirectoryPath) {
            common = gitCommonDirectory(*location.primaryWorktreePath, stop);
        }
        common = resolvedPath(common);
        resolvedChanges.emplace();
        for (const auto& path : *changedPaths) resolvedChanges->insert(resolvedPath(path));
        // One shared change turns the refresh into a full one for all worktrees, since any of
        // their upstream states may have moved.
        full = changesSharedMetadata(*resolvedChanges, common);
    }

    // At most four worktrees are read at once; the first failure (only cancellation can fail a
    // child) stops the others.
    std::vector<WorktreeSnapshot> collected;
    collected.reserve(kept.size());
    std::mutex mutex;
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    // A source of their own lets one failing worker stop the others without touching the caller's
    // token, whose stop is forwarded below.
    std::stop_source childrenStop;
    std::stop_callback forward(stop, [&childrenStop] { childrenStop.request_stop(); });
    {
        // Leaving this block joins the threads, so collected and failure can be read afterwards
        // without the lock.
        std::vector<std::jthread> workers;
        std::size_t count = std::min(maximumParallelReads, kept.size());
        for (std::size_t w = 0; w < count; ++w) {
            workers.emplace_back([&] {
                while (!childrenStop.stop_requested()) {
                    // The atomic counter hands each index to one worker only, so a slow worktree
                    // holds up one thread while the others go on.
                    std::size_t index = next.fetch_add(1);
                    if (index >= kept.size()) return;
                    const WorktreeEntry& entry = kept[index];
                    auto found = previousByPath.find(entry.path);
                    const WorktreeSnapshot* before = found == previousByPath.end() ? nullptr : found->second;
                    try {
                        WorktreeSnapshot snapshot =
                            snapshotFor(entry, before, full, resolvedChanges, repository, childrenStop.get_token());
                        std::lock_guard lock(mutex);
                        collected.push_back(std::move(snapshot));
                    } catch (...) {
                        std::lock_guard lock(mutex);
                        // Later failures may only be cancellations set off by the first, so the
                        // first is kept.
                        if (!failure) failure = std::current_exception();
                        childrenStop.request_stop();
                        return;
                    }
                }
            });
        }
    }
    // Workers can leave their loop early without a failure when the caller stops; this check keeps
    // a partial list from being returned.
    throwIfCancelled(stop);
    if (failure) std::rethrow_exception(failure);

    // Snapshots arrive in the order the threads finish, so sorting gives a steady order: the
    // primary worktree first, then by path.
    std::stable_sort(collected.begin(), collected.end(), [](const WorktreeSnapshot& a, const WorktreeSnapshot& b) {
        bool aPrimary = a.role == WorktreeRole::primary;
        bool bPrimary = b.role == WorktreeRole::primary;
        if (aPrimary != bPrimary) return aPrimary;
        return localizedStandardLess(a.path, b.path);
    });
    return collected;
}

} // namespace tandril
