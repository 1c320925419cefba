#pragma once

#include "core/HostedPullRequest.h"
#include "core/Json.h"
#include "core/StaleWorktreeRules.h"
#include "core/WorktreeSnapshot.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// Why a worktree counts as stale, in the order the reasons are tested.
enum class StaleWorktreeReason { merged, closed, gone, inactive };

inline constexpr std::array<StaleWorktreeReason, 4> allStaleWorktreeReasons{
    StaleWorktreeReason::merged, StaleWorktreeReason::closed, StaleWorktreeReason::gone,
    StaleWorktreeReason::inactive};

std::string_view rawValue(StaleWorktreeReason reason);
std::optional<StaleWorktreeReason> StaleWorktreeReasonFromRawValue(std::string_view raw);

// What keeps a worktree from being removed, in the order the blockers are tested.
enum class WorktreeCleanupBlocker {
    primary,
    unknownStatus,
    uncommittedChanges,
    unpushedCommits,
    locked,
    prunable,
    unverifiedHead,
};

// Everything the stale and cleanup decisions for one worktree need. Pure: no clock, no I/O;
// every property is computed afresh from the fields.
struct WorktreeHealth {
    WorktreeSnapshot worktree;
    std::vector<HostedPullRequest> requests;
    StaleWorktreeRules rules;
    Date now;
    // Heads of merged requests that the hosting service confirmed contain the worktree's head.
    std::set<std::string> mergedAncestorHeads;

    // Open requests, and requests whose head is the worktree's head (or, when merged, a
    // verified ancestor head); input order kept.
    std::vector<HostedPullRequest> relevantRequests() const;
    std::optional<StaleWorktreeReason> staleReason() const;
    bool isHeadInMergedRequest() const;
    // The worktree's commits are known to be safe elsewhere: on a remote, or in a merged request.
    bool isHeadVerified() const;
    std::optional<WorktreeCleanupBlocker> cleanupBlocker() const;
    bool canClean() const;
    // Offered for cleanup of its own accord: cleanable, stale for a reason other than
    // inactivity, and without an open request.
    bool isCleanupCandidate() const;

    bool operator==(const WorktreeHealth&) const = default;
};

} // namespace tandril
