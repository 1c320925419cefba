/*
 * Runs git through the stored runner and turns its text into worktree entries, snapshots and
 * remote details. A listing takes git's entries, drops the bare and missing ones, and decides
 * whether the reported changes call for a full read. A few worker threads then build one snapshot
 * per entry, carrying over the parts of the previous snapshot that still hold. The workers share
 * an entry counter, the result vector and the first failure, so they are joined before any of
 * these is read. Snapshots arrive in the order the reads finish, and the final sort gives the
 * display order.
 */
#include "services/git/WorktreeListing.h"

#include "core/PathForm.h"
#include "core/StandardOrder.h"
#include "services/git/GitMetadataNames.h"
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

// A worker runs the git commands of its worktree one after another, so this also bounds how many
// of them a listing has running at once.
constexpr std::size_t maximumParallelReads = 4;

// Compares path text, so both arguments must already be in canonical form. A change reported for
// the common directory itself counts too, because it does not tell which of its contents changed.
bool changesSharedMetadata(const std::set<std::string>& resolvedChanges, const std::string& common)
{
    for (const auto& path : resolvedChanges) {
        if (path == common) return true;
        for (const char* name : gitmetadata::sharedNames) {
            if (pathLiesWithin(path, appendingPath(common, name))) return true;
        }
    }
    return false;
}

} // namespace

WorktreeListing::WorktreeListing(GitCommandRunner runner) : runner_(std::move(runner)) {}

std::vector<WorktreeEntry> WorktreeListing::entries(const std::string& folder, std::stop_token stop) const
{
    return parseWorktreeList(
        runner_.output(GitCommand("worktree").arg("list").arg("--porcelain").in(folder), std::move(stop)));
}

std::string WorktreeListing::commonDirectory(const std::string& folder, std::stop_token stop) const
{
    // Without "--path-format=absolute" git may answer relative to the folder it ran in.
    return gittext::pathLine(runner_.output(
        GitCommand("rev-parse").arg("--path-format=absolute").arg("--git-common-dir").in(folder), std::move(stop)));
}

// "-b" adds the header line with the upstream comparison, for example "## main...origin/main
// [ahead 2]"; without it the output would hold changed files only.
GitStatus WorktreeListing::status(const std::string& worktreePath, std::stop_token stop) const
{
    // "--no-optional-locks": status would otherwise refresh and rewrite the index under its lock,
    // which can make the user's own git command in that worktree fail, and which the watched
    // index would report back to us as a change.
    return parseStatusCounts(runner_.output(GitCommand("status")
                                                .arg("--porcelain=v1")
                                                .arg("-b")
                                                .in(worktreePath)
                                                .global("--no-optional-locks"),
                                            std::move(stop)));
}

// All three reads come before any parsing, so a read that throws leaves no half-filled metadata
// behind.
WorktreeBranchMetadata WorktreeListing::branchMetadata(const std::string& worktreePath, const std::string& branch,
                                                       std::stop_token stop) const
{
    // "%ct" is the committer time of HEAD in Unix seconds. The token is copied here, not moved,
    // because the two reads below need it as well.
    std::string date = runner_.output(GitCommand("log").arg("-1").arg("--format=%ct").in(worktreePath), stop);
    // The two fields are the upstream ref and its tracking note, which is "[gone]" when the
    // configured upstream ref no longer exists. The pattern would also match refs below that name,
    // but git cannot hold a branch "a" beside "a/b", so an existing branch gives one line.
    std::string upstream = runner_.output(GitCommand("for-each-ref")
                                              .arg("--format=%(upstream)%09%(upstream:track)")
                                              .prefixed("refs/heads/", branch)
                                              .in(worktreePath),
                                          stop);
    // The commits of HEAD that no remote-tracking branch contains.
    std::string count = runner_.output(
        GitCommand("rev-list").arg("--count").arg("HEAD").arg("--not").arg("--remotes").in(worktreePath), stop);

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

// Gives nothing when no remote is chosen or no branch is checked out. Failures of the git commands
// are not caught here, unlike in snapshotFor.
std::optional<HostingRemote> WorktreeListing::hostingRemote(const std::string& worktreePath) const
{
    auto remote = chooseRemoteName(runner_.output(GitCommand("remote").in(worktreePath)));
    if (!remote) return std::nullopt;
    // "--push" answers with the remote's separate push URL if one is configured and with its fetch
    // URL otherwise.
    std::string pushURL = gittext::trimmed(
        runner_.output(GitCommand("remote").arg("get-url").arg("--push").operand(*remote).in(worktreePath)));
    std::string local =
        gittext::trimmed(runner_.output(GitCommand("branch").arg("--show-current").in(worktreePath)));
    // "--show-current" succeeds with empty output on a detached head, so this case has to be told
    // apart by the text.
    if (local.empty()) return std::nullopt;
    // The branch may have another name on the remote, and its pull and push sides may differ. A
    // local "fix" that tracks "topic" on origin starts the line with "origin", a tab and
    // "refs/heads/topic".
    std::string configuration = runner_.output(
        GitCommand("for-each-ref")
            .arg("--format=%(upstream:remotename)%09%(upstream:remoteref)%09%(push:remotename)%09%(push:remoteref)")
            .prefixed("refs/heads/", local)
            .in(worktreePath));
    return HostingRemote::fromRemoteURL(pushURL, remoteBranchName(configuration, *remote, local));
}

void WorktreeListing::fetch(const Repository& repository, std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    // "--prune" drops remote-tracking branches that the remote deleted, so their worktrees show
    // the upstream as gone; submodules are left to the user.
    runner_.output(GitCommand("fetch")
                       .arg("--all")
                       .arg("--prune")
                       .arg("--no-recurse-submodules")
                       .in(commandDirectory(repository)),
                   std::move(stop));
}

// A failed status or metadata read does not fail the listing: it becomes an unknown status or
// absent metadata. `previous` may be null, for a worktree not seen before.
WorktreeSnapshot WorktreeListing::snapshotFor(const WorktreeEntry& entry, const WorktreeSnapshot* previous, bool full,
                                              const ChangedPaths& resolvedChanges, const Repository& repository,
                                              std::stop_token stop) const
{
    throwIfGitCancelled(stop);
    std::string resolved = canonicalPath(entry.path);

    // The null test must precede the tests that follow `previous`. An unknown status is tried
    // again on each refresh, and a moved head or switched branch forces a read even if no path
    // inside the worktree was reported.
    bool readStatus = full || previous == nullptr || !previous->status.isKnown || previous->branch != entry.branch ||
                      previous->head != entry.head || resolvedChanges.mayContain(resolved);
    GitStatus worktreeStatus = GitStatus::unknown();
    if (readStatus) {
        try {
            worktreeStatus = status(entry.path, stop);
        } catch (...) {
            // Cancelling makes the running command fail as well, so the token is checked first;
            // otherwise a cancelled read would be recorded as an unknown status.
            throwIfGitCancelled(stop);
            worktreeStatus = GitStatus::unknown();
        }
    } else {
        worktreeStatus = previous->status;
    }

    // Without a recorded primary path every worktree counts as linked.
    const auto& primary = repository.location.primaryWorktreePath;
    WorktreeRole role = primary && isSameFolder(*primary, entry.path) ? WorktreeRole::primary : WorktreeRole::linked;

    std::optional<WorktreeBranchMetadata> metadata;
    // Metadata depends on commits and refs, not on files in the worktree, so an edited file leads
    // to a new status read while the metadata is kept. Ref changes in the common directory arrive
    // here as `full`.
    if (!full && previous != nullptr && previous->head == entry.head && previous->branch == entry.branch &&
        previous->branchMetadata) {
        metadata = previous->branchMetadata;
    } else {
        try {
            metadata = branchMetadata(entry.path, entry.branch, stop);
        } catch (...) {
            throwIfGitCancelled(stop);
            // Absent metadata differs from a count of zero, and it makes the next refresh try the
            // read again.
            metadata = std::nullopt;
        }
    }

    WorktreeSnapshot snapshot;
    snapshot.path = entry.path;
    snapshot.branch = entry.branch;
    snapshot.head = entry.head;
    snapshot.status = worktreeStatus;
    snapshot.role = role;
    snapshot.lockedReason = entry.lockedReason;
    snapshot.prunableReason = entry.prunableReason;
    snapshot.branchMetadata = metadata;
    return snapshot;
}

std::vector<WorktreeSnapshot> WorktreeListing::refresh(const Repository& repository,
                                                       const std::vector<WorktreeSnapshot>& previous,
                                                       const ChangedPaths& changedPaths, std::stop_token stop) const
{
    return list(repository, previous, changedPaths, std::move(stop)).snapshots;
}

// Snapshots are sorted while entries stay in git's order, so the two vectors must be matched by
// path, not by index.
WorktreeListing::Listing WorktreeListing::list(const Repository& repository,
                                               const std::vector<WorktreeSnapshot>& previous,
                                               const ChangedPaths& changedPaths, std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    const auto& location = repository.location;

    Listing listing;
    std::vector<WorktreeEntry>& kept = listing.entries;
    // git goes on listing a worktree whose folder was deleted until it is pruned; reading such a
    // folder could only fail.
    for (auto& entry : entries(commandDirectory(repository), stop)) {
        if (!entry.isBare && somethingExists(entry.path)) kept.push_back(std::move(entry));
    }

    // The pointers refer into `previous`, which the caller keeps alive for the whole call, past
    // the end of the workers.
    std::unordered_map<std::string, const WorktreeSnapshot*> previousByPath;
    for (const auto& snapshot : previous) previousByPath[snapshot.path] = &snapshot;

    // A location whose common directory is recorded as the primary worktree's folder holds no
    // common directory of its own: git names it. Asked on every refresh, full ones included, so
    // that such a location fails the same way whatever the refresh.
    std::string common = location.gitCommonDirectoryPath;
    if (location.primaryWorktreePath && *location.primaryWorktreePath == location.gitCommonDirectoryPath) {
        common = commonDirectory(*location.primaryWorktreePath, stop);
    }
    bool full = changedPaths.isEverything();
    ChangedPaths resolvedChanges;
    if (!full) {
        // Both sides go through the same conversion, since one folder spelled in two ways would
        // otherwise miss the comparison.
        common = canonicalPath(common);
        std::set<std::string> resolved;
        for (const auto& path : changedPaths.paths()) resolved.insert(canonicalPath(path));
        // Shared refs can alter the ahead count or upstream of any worktree, so one such change
        // turns the refresh into a full one.
        full = changesSharedMetadata(resolved, common);
        resolvedChanges = ChangedPaths(std::move(resolved));
    }

    // At most four worktrees are read at once; the first failure (only cancellation can fail a
    // child) stops the others.
    std::vector<WorktreeSnapshot>& collected = listing.snapshots;
    collected.reserve(kept.size());
    std::mutex mutex;
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    // A stop source of its own lets one failing worker end the others without touching the
    // caller's token, while the callback passes the caller's stop on.
    std::stop_source childrenStop;
    std::stop_callback forward(stop, [&childrenStop] { childrenStop.request_stop(); });
    {
        // The end of this block joins the threads, which is why the results can be read below
        // without the lock.
        std::vector<std::jthread> workers;
        // Two worktrees get two threads, nine get four, and none get no thread.
        std::size_t count = std::min(maximumParallelReads, kept.size());
        for (std::size_t w = 0; w < count; ++w) {
            workers.emplace_back([&] {
                while (!childrenStop.stop_requested()) {
                    // Each index goes to exactly one worker. The counter runs past the end by one
                    // per worker: five entries and four workers leave it at nine.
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
                        // An exception leaving a thread function would terminate the process, so
                        // it is stored for the calling thread. Only the first is kept; later ones
                        // may merely result from the stop it requests.
                        std::lock_guard lock(mutex);
                        if (!failure) failure = std::current_exception();
                        childrenStop.request_stop();
                        return;
                    }
                }
            });
        }
    }
    // A worker that sees the stop between two entries ends without recording a failure, so this
    // check keeps a partial listing from being returned.
    throwIfGitCancelled(stop);
    if (failure) std::rethrow_exception(failure);

    // The primary worktree comes first, the others follow by path.
    std::stable_sort(collected.begin(), collected.end(), [](const WorktreeSnapshot& a, const WorktreeSnapshot& b) {
        bool aPrimary = a.role == WorktreeRole::primary;
        bool bPrimary = b.role == WorktreeRole::primary;
        if (aPrimary != bPrimary) return aPrimary;
        return localizedStandardLess(a.path, b.path);
    });
    return listing;
}

} // namespace tandril
