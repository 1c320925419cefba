/*
 * Decides from the fields of one WorktreeHealth whether its worktree is stale and whether it may
 * be removed. relevantRequests first narrows the hosted requests to those that concern this
 * worktree, and staleReason and isHeadInMergedRequest judge only that list. cleanupBlocker looks
 * at local state first and turns to isHeadVerified last, while isCleanupCandidate needs both no
 * blocker and a suitable stale reason. Nothing is cached, so the methods can be called in any
 * order.
 */
#include "core/WorktreeHealth.h"

#include <algorithm>

namespace tandril {

// A value outside the four enumerators falls through the switch and gives an empty view.
std::string_view rawValue(StaleWorktreeReason reason)
{
    switch (reason) {
    case StaleWorktreeReason::merged: return "merged";
    case StaleWorktreeReason::closed: return "closed";
    case StaleWorktreeReason::gone: return "gone";
    case StaleWorktreeReason::inactive: return "inactive";
    }
    return {};
}

// Searches by way of rawValue, so the two directions can't disagree; a new reason must also join
// allStaleWorktreeReasons to be found here. The match is exact and case-sensitive.
std::optional<StaleWorktreeReason> StaleWorktreeReasonFromRawValue(std::string_view raw)
{
    for (StaleWorktreeReason reason : allStaleWorktreeReasons) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

namespace {

bool holdsState(const std::vector<HostedPullRequest>& requests, HostedPullRequestState state)
{
    return std::any_of(requests.begin(), requests.end(),
                       [state](const HostedPullRequest& request) { return request.state == state; });
}

} // namespace

std::vector<HostedPullRequest> WorktreeHealth::relevantRequests() const
{
    std::vector<HostedPullRequest> relevant;
    for (const auto& request : requests) {
        bool keep = request.state == HostedPullRequestState::open;
        // A request that is not open needs a head on both sides to be matched. A closed one must
        // match exactly; only a merged one may also match through mergedAncestorHeads.
        if (!keep && request.headSHA && worktree.head) {
            keep = *request.headSHA == *worktree.head ||
                   (request.state == HostedPullRequestState::merged && mergedAncestorHeads.count(*request.headSHA));
        }
        if (keep) relevant.push_back(request);
    }
    return relevant;
}

std::optional<StaleWorktreeReason> WorktreeHealth::staleReason() const
{
    if (worktree.role == WorktreeRole::primary) return std::nullopt;
    const auto relevant = relevantRequests();
    // An open request protects against merged, closed and gone, but not against inactivity.
    if (!holdsState(relevant, HostedPullRequestState::open)) {
        // The first enabled rule that matches wins. With a merged and a closed request on the same
        // head, the result is merged, or closed when the merged rule is off.
        if (rules.merged && holdsState(relevant, HostedPullRequestState::merged)) return StaleWorktreeReason::merged;
        if (rules.closed && holdsState(relevant, HostedPullRequestState::closed)) return StaleWorktreeReason::closed;
        if (rules.deletedRemote && worktree.branchMetadata &&
            worktree.branchMetadata->remoteBranch == RemoteBranchState::deleted) {
            return StaleWorktreeReason::gone;
        }
    }
    if (rules.inactive && worktree.branchMetadata && worktree.branchMetadata->lastCommitDate) {
        double age = (now - *worktree.branchMetadata->lastCommitDate).count();
        // The limit is in seconds: 30 inactivity days give 2592000, and an age of exactly that
        // much already counts as inactive.
        double limit = static_cast<double>(rules.inactivityDays) * 86400.0;
        if (age >= limit) return StaleWorktreeReason::inactive;
    }
    return std::nullopt;
}

bool WorktreeHealth::isHeadInMergedRequest() const
{
    return worktree.head && holdsState(relevantRequests(), HostedPullRequestState::merged);
}

bool WorktreeHealth::isHeadVerified() const
{
    // Only a count of exactly zero settles it here; missing metadata or another count leaves the
    // answer to the merged requests.
    if (worktree.branchMetadata && worktree.branchMetadata->commitsNotOnRemotes == std::int64_t{0}) return true;
    return isHeadInMergedRequest();
}

std::optional<WorktreeCleanupBlocker> WorktreeHealth::cleanupBlocker() const
{
    if (worktree.role == WorktreeRole::primary) return WorktreeCleanupBlocker::primary;
    // The status must be known before its counts are read, or a count of zero could pass for a
    // clean worktree.
    if (!worktree.status.isKnown) return WorktreeCleanupBlocker::unknownStatus;
    if (worktree.status.changedCount > 0) return WorktreeCleanupBlocker::uncommittedChanges;
    if (worktree.status.aheadCount > 0) return WorktreeCleanupBlocker::unpushedCommits;
    if (worktree.lockedReason) return WorktreeCleanupBlocker::locked;
    if (worktree.prunableReason) return WorktreeCleanupBlocker::prunable;
    if (!isHeadVerified()) return WorktreeCleanupBlocker::unverifiedHead;
    return std::nullopt;
}

bool WorktreeHealth::canClean() const
{
    return !cleanupBlocker();
}

bool WorktreeHealth::isCleanupCandidate() const
{
    if (cleanupBlocker()) return false;
    auto reason = staleReason();
    // staleReason tests inactivity last, so a worktree that is both merged and inactive reports
    // merged and remains a candidate.
    if (!reason || *reason == StaleWorktreeReason::inactive) return false;
    return !holdsState(relevantRequests(), HostedPullRequestState::open);
}

} // namespace tandril
