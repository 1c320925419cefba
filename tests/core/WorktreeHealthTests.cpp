/*
 * Tests how worktree health turns a snapshot, its pull requests, the stale rules and a given time
 * into three answers: which requests are relevant, why the worktree is stale, and what blocks its
 * cleanup. The tests start from a clean, merged, unblocked baseline and change a few inputs, so a
 * different answer can be traced to that change. Time is passed in as a constant and snapshots are
 * built in memory, so ages come out the same on each run. Staleness and blockers are tested
 * separately first, then together, because a cleanup candidate depends on both.
 */
#include "core/WorktreeHealth.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Stands in for the clock; commit dates are made by subtracting an age from it.
const Date now = Date(std::chrono::duration<double>(1'700'000'000.0));
// Seconds per day, kept as a double so that 1 / day is one second expressed in days.
constexpr double day = 86400.0;

// isKnown has to be set by hand, because a status that is not known blocks cleanup whatever its
// counts are.
GitStatus cleanStatus()
{
    GitStatus status;
    status.isKnown = true;
    return status;
}

// The head is optional because a request can lack one; the number lets a test tell which requests
// survived filtering.
HostedPullRequest request(HostedPullRequestState state, std::optional<std::string> head, int number = 1)
{
    return HostedPullRequest{number, "Title", "https://github.com/o/r/pull/" + std::to_string(number), false,
                             "main", state, std::move(head), std::nullopt, std::nullopt};
}

// A clean, linked worktree whose commits are all on a remote, with a merged request for its head.
WorktreeHealth cleanMergedWorktree()
{
    // The head "abc123" must equal the request's head below, and the final false makes the
    // worktree linked rather than primary.
    WorktreeSnapshot snapshot("/w/feature", "feature", std::string("abc123"), cleanStatus(), false);
    // Two days is far below the default limit of 21, so inactivity cannot apply, and zero commits
    // off remotes leaves nothing to verify.
    snapshot.branchMetadata = WorktreeBranchMetadata{now - std::chrono::duration<double>(2 * day),
                                                     RemoteBranchState::tracking, 0};
    return WorktreeHealth{snapshot, {request(HostedPullRequestState::merged, "abc123")}, StaleWorktreeRules{}, now,
                          {}};
}

} // namespace

// Open requests count regardless of head, closed ones only on an exact head match, and merged ones
// on an exact match or a verified ancestor.
TEST(WorktreeHealth, RelevantRequests)
{
    auto health = cleanMergedWorktree();
    health.requests = {
        request(HostedPullRequestState::open, std::nullopt, 1),     // open: always
        request(HostedPullRequestState::closed, "abc123", 2),       // same head
        request(HostedPullRequestState::closed, "ancestor", 3),     // closed, other head: never
        request(HostedPullRequestState::merged, "ancestor", 4),     // merged, verified ancestor
        request(HostedPullRequestState::merged, "unverified", 5),   // merged, other head
        request(HostedPullRequestState::merged, std::nullopt, 6),   // no head
        request(HostedPullRequestState::merged, "ABC123", 7),       // heads compare exactly
        request(HostedPullRequestState::open, "abc123", 8),
    };
    // This set lets request 4 through. Request 3 has the same head but is closed, so the set does
    // not help it, and request 5 is merged but its head is not listed.
    health.mergedAncestorHeads = {"ancestor"};
    std::vector<std::int64_t> numbers;
    for (const auto& relevant : health.relevantRequests()) numbers.push_back(relevant.number);
    // The comparison is ordered, so relevant requests must also keep their input order.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 4, 8}));

    // Without a head only open requests count.
    health.worktree.head.reset();
    // The loop below appends, so the earlier numbers have to go first.
    numbers.clear();
    for (const auto& relevant : health.relevantRequests()) numbers.push_back(relevant.number);
    // Requests 2 and 4 drop out: the ancestor set still holds "ancestor", but it has no effect
    // once the worktree itself has no head.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 8}));
    EXPECT_FALSE(health.isHeadInMergedRequest());
}

// Checks the order of precedence: merged wins over the other reasons, and gone wins over inactive.
// An open request holds back merged and gone, yet leaves inactivity in force.
TEST(WorktreeHealth, StaleReasons)
{
    using State = HostedPullRequestState;
    // Its head differs from the worktree's, which shows that an open request suppresses reasons
    // without matching the head.
    auto open = request(State::open, "other", 1);
    auto merged = request(State::merged, "abc123", 2);
    auto closed = request(State::closed, "abc123", 3);
    StaleWorktreeRules noMerged;
    noMerged.merged = false;
    // With the four flags off, the 21-day limit has no effect, so even a 400-day-old commit gives
    // no reason.
    StaleWorktreeRules none{false, false, false, false, 21};

    struct Case {
        const char* name;
        std::vector<HostedPullRequest> requests;
        RemoteBranchState remote;
        // May be fractional, or negative for a commit dated after now.
        double ageInDays;
        StaleWorktreeRules rules;
        std::optional<StaleWorktreeReason> expected;
    };
    // The inactivity limit is inclusive: 21 days against 21 is inactive, while 21 - 1/86400 days
    // is not. With a limit of 0, an age of 0 qualifies but -5 does not, so a future commit is not
    // mistaken for an old one.
    const Case cases[] = {
        {"merged before closed", {closed, merged}, RemoteBranchState::deleted, 30, {}, StaleWorktreeReason::merged},
        {"closed when merged is off", {closed, merged}, RemoteBranchState::tracking, 0, noMerged,
         StaleWorktreeReason::closed},
        {"gone", {}, RemoteBranchState::deleted, 30, {}, StaleWorktreeReason::gone},
        {"open suppresses merged and gone", {open, merged}, RemoteBranchState::deleted, 1, {}, std::nullopt},
        {"open does not suppress inactivity", {open, merged}, RemoteBranchState::deleted, 40, {},
         StaleWorktreeReason::inactive},
        {"exactly the limit", {}, RemoteBranchState::tracking, 21, {}, StaleWorktreeReason::inactive},
        {"one second short", {}, RemoteBranchState::tracking, 21 - 1 / day, {}, std::nullopt},
        {"commit in the future", {}, RemoteBranchState::tracking, -5, StaleWorktreeRules{true, true, true, true, 0},
         std::nullopt},
        {"zero days", {}, RemoteBranchState::tracking, 0, StaleWorktreeRules{true, true, true, true, 0},
         StaleWorktreeReason::inactive},
        {"every rule off", {merged}, RemoteBranchState::deleted, 400, none, std::nullopt},
        {"no upstream", {}, RemoteBranchState::none, 1, {}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        auto health = cleanMergedWorktree();
        health.requests = testCase.requests;
        health.rules = testCase.rules;
        // Dereferencing is fine here because the baseline always fills in the branch metadata.
        health.worktree.branchMetadata->remoteBranch = testCase.remote;
        // An age of 30 puts the commit 2,592,000 seconds before now; -5 puts it 432,000 seconds
        // after.
        health.worktree.branchMetadata->lastCommitDate = now - std::chrono::duration<double>(testCase.ageInDays * day);
        EXPECT_EQ(health.staleReason(), testCase.expected) << testCase.name;
    }

    // The merged request still matches the head here, so only the primary role can be what
    // suppresses the reason.
    auto primary = cleanMergedWorktree();
    primary.worktree.role = WorktreeRole::primary;
    EXPECT_FALSE(primary.staleReason());

    // The requests are cleared so that only metadata could supply a reason; without it, neither a
    // deleted remote branch nor an age is known.
    auto noMetadata = cleanMergedWorktree();
    noMetadata.requests.clear();
    noMetadata.worktree.branchMetadata.reset();
    EXPECT_FALSE(noMetadata.staleReason());
    noMetadata.worktree.branchMetadata = WorktreeBranchMetadata{std::nullopt, RemoteBranchState::tracking, 0};
    EXPECT_FALSE(noMetadata.staleReason()) << "no last commit date: never inactive";
}

// Applies one change to an unblocked baseline per case and expects the matching blocker. canClean
// must be the exact opposite of having a blocker.
TEST(WorktreeHealth, CleanupBlockerMatrix)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and must
        // work through their argument.
        void (*change)(WorktreeHealth&);
        std::optional<WorktreeCleanupBlocker> expected;
    };
    // Being ahead blocks even though the baseline has zero commits off remotes. A lock counts by
    // the presence of its reason, so an empty string still blocks. Commits off remotes do not
    // block while a merged request covers the head.
    const Case cases[] = {
        {"clean merged worktree", [](WorktreeHealth&) {}, std::nullopt},
        {"primary", [](WorktreeHealth& h) { h.worktree.role = WorktreeRole::primary; },
         WorktreeCleanupBlocker::primary},
        {"unknown before changes",
         [](WorktreeHealth& h) {
             h.worktree.status = GitStatus::unknown();
             // Sets the count on the worktree's own copy of the unknown status, so two blockers
             // apply at once and the unknown status must be reported first.
             h.worktree.status.changedCount = 3;
         },
         WorktreeCleanupBlocker::unknownStatus},
        {"changes", [](WorktreeHealth& h) { h.worktree.status.changedCount = 1; },
         WorktreeCleanupBlocker::uncommittedChanges},
        {"ahead although all commits are on remotes", [](WorktreeHealth& h) { h.worktree.status.aheadCount = 2; },
         WorktreeCleanupBlocker::unpushedCommits},
        {"locked with empty reason", [](WorktreeHealth& h) { h.worktree.lockedReason = ""; },
         WorktreeCleanupBlocker::locked},
        {"prunable", [](WorktreeHealth& h) { h.worktree.prunableReason = "gitdir missing"; },
         WorktreeCleanupBlocker::prunable},
        {"commits off remotes, merged request verifies",
         [](WorktreeHealth& h) { h.worktree.branchMetadata->commitsNotOnRemotes = 4; }, std::nullopt},
        {"commits off remotes, no merged request",
         [](WorktreeHealth& h) {
             h.worktree.branchMetadata->commitsNotOnRemotes = 4;
             // Removes the other proof that the commits are kept somewhere, leaving the head
             // unverified.
             h.requests.clear();
         },
         WorktreeCleanupBlocker::unverifiedHead},
        {"unknown commit count, no request",
         [](WorktreeHealth& h) {
             // A missing count is not read as zero: without a request to vouch for the head, it
             // blocks just as a positive count does.
             h.worktree.branchMetadata->commitsNotOnRemotes.reset();
             h.requests.clear();
         },
         WorktreeCleanupBlocker::unverifiedHead},
        {"no metadata, verified through merged request", [](WorktreeHealth& h) { h.worktree.branchMetadata.reset(); },
         std::nullopt},
        {"no metadata, merged request for another head",
         [](WorktreeHealth& h) {
             h.worktree.branchMetadata.reset();
             // The request remains merged but no longer matches "abc123", so it cannot stand in
             // for the missing metadata.
             h.requests[0].headSHA = "zzz";
         },
         WorktreeCleanupBlocker::unverifiedHead},
        {"behind only", [](WorktreeHealth& h) { h.worktree.status.behindCount = 9; }, std::nullopt},
    };
    for (const auto& testCase : cases) {
        auto health = cleanMergedWorktree();
        testCase.change(health);
        EXPECT_EQ(health.cleanupBlocker(), testCase.expected) << testCase.name;
        EXPECT_EQ(health.canClean(), !testCase.expected) << testCase.name;
    }
}

// A candidate must be cleanable and also stale for a reason stronger than inactivity. Each block
// below breaks one part of that while showing what the other part returns.
TEST(WorktreeHealth, CleanupCandidates)
{
    auto merged = cleanMergedWorktree();
    EXPECT_TRUE(merged.canClean());
    EXPECT_TRUE(merged.isCleanupCandidate());
    EXPECT_EQ(merged.staleReason(), StaleWorktreeReason::merged);

    auto inactive = cleanMergedWorktree();
    inactive.requests.clear();
    // Sixty days passes the default limit of 21. The worktree is then stale and cleanable, but age
    // alone does not make it a candidate.
    inactive.worktree.branchMetadata->lastCommitDate = now - std::chrono::duration<double>(60 * day);
    EXPECT_EQ(inactive.staleReason(), StaleWorktreeReason::inactive);
    EXPECT_TRUE(inactive.canClean());
    EXPECT_FALSE(inactive.isCleanupCandidate());

    auto primary = cleanMergedWorktree();
    primary.worktree.role = WorktreeRole::primary;
    EXPECT_FALSE(primary.staleReason());
    EXPECT_EQ(primary.cleanupBlocker(), WorktreeCleanupBlocker::primary);
    EXPECT_FALSE(primary.isCleanupCandidate());

    auto gone = cleanMergedWorktree();
    // Replaces the merged request with an open one, which holds back the gone reason that the
    // deleted remote branch would otherwise give.
    gone.requests = {request(HostedPullRequestState::open, std::nullopt)};
    gone.worktree.branchMetadata->remoteBranch = RemoteBranchState::deleted;
    EXPECT_TRUE(gone.canClean());
    EXPECT_FALSE(gone.staleReason());
    EXPECT_FALSE(gone.isCleanupCandidate());

    auto dirty = cleanMergedWorktree();
    // The stale reason ignores local changes; it is the blocker that keeps this worktree from
    // being a candidate.
    dirty.worktree.status.changedCount = 1;
    EXPECT_EQ(dirty.staleReason(), StaleWorktreeReason::merged);
    EXPECT_FALSE(dirty.isCleanupCandidate());
}

// Raw values must survive a round trip and match exactly, including case. "deleted" names a remote
// branch state; the stale reason for it is spelled "gone".
TEST(WorktreeHealth, ReasonRawValues)
{
    for (auto reason : allStaleWorktreeReasons) EXPECT_EQ(StaleWorktreeReasonFromRawValue(rawValue(reason)), reason);
    EXPECT_EQ(rawValue(StaleWorktreeReason::gone), "gone");
    EXPECT_FALSE(StaleWorktreeReasonFromRawValue("Merged"));
    EXPECT_FALSE(StaleWorktreeReasonFromRawValue("deleted"));
}
