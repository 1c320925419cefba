/*
 * Tests the value types that describe a worktree: its Git status, its branch metadata and the
 * snapshot that holds both. They check the texts shown for a status, equality and hashing, and the
 * JSON form. Throughout, an absent value is kept apart from an empty or zero one, in comparison as
 * well as in JSON. Decoding failures are told apart by kind, through a helper that turns the
 * thrown error into a comparable value.
 */
#include "core/GitStatus.h"
#include "core/Localized.h"
#include "core/WorktreeBranchMetadata.h"
#include "core/WorktreeSnapshot.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Counts each change as unstaged too, and leaves staged, untracked and conflicted at zero.
GitStatus known(std::int64_t changed, std::int64_t ahead, std::int64_t behind)
{
    return GitStatus{changed, 0, changed, 0, 0, ahead, behind, true};
}

// Gives the kind of decoding error, or nothing if decoding succeeds, so an unexpected success
// shows up as a mismatch. Exceptions of other types pass through and fail the test.
std::optional<JsonDecodingError::Kind> errorKind(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const JsonDecodingError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(GitStatus, UnknownIsSharedAndNeverClean)
{
    const GitStatus& unknown = GitStatus::unknown();
    // Compares addresses: each call must return the same object, not merely an equal one.
    EXPECT_EQ(&unknown, &GitStatus::unknown());
    EXPECT_EQ(unknown, (GitStatus{0, 0, 0, 0, 0, 0, 0, false}));
    // All counts are zero, yet the status is not clean, because those zeros were never measured.
    EXPECT_FALSE(unknown.isClean());
    EXPECT_EQ(unknown.badgeTitle(), "Unknown");
    EXPECT_EQ(unknown.summary(), "status unavailable");
    // Counts of an unknown status are never shown.
    EXPECT_EQ((GitStatus{4, 0, 0, 0, 0, 1, 0, false}).badgeTitle(), "Unknown");
}

// The badge shows only the changed count when there is one and falls back to ahead and behind
// otherwise; the summary lists every part that is not zero.
TEST(GitStatus, BadgeSummaryAndCleanliness)
{
    struct Case {
        std::int64_t changed, ahead, behind;
        const char* badge;
        const char* summary;
        bool clean;
    };
    // With 5 changed, 2 ahead and 1 behind, the badge is just "5" while the summary names all
    // three. Being ahead or behind alone already makes a status not clean, although its summary
    // starts with "clean". Large numbers get no digit grouping.
    const Case cases[] = {
        {0, 0, 0, "Clean", "clean", true},
        {3, 0, 0, "3", "3 changed", false},
        {0, 2, 0, "2 ahead", "clean, 2 ahead", false},
        {0, 0, 3, "3 behind", "clean, 3 behind", false},
        {0, 1, 1, "1 ahead, 1 behind", "clean, 1 ahead, 1 behind", false},
        {5, 2, 1, "5", "5 changed, 2 ahead, 1 behind", false},
        {1234567, 0, 0, "1234567", "1234567 changed", false},
    };
    for (const auto& c : cases) {
        GitStatus status = known(c.changed, c.ahead, c.behind);
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(status.badgeTitle(), c.badge);
        EXPECT_EQ(status.summary(), c.summary);
        EXPECT_EQ(status.isClean(), c.clean);
    }
}

TEST(GitStatus, TextsComeFromTheTableWhenTranslated)
{
    // Replaces the shared text table, so this affects later lookups outside this test too until it
    // is reset.
    setLocalizedTranslations(LocalizedTable::core, {{"gitAheadCount", "%lld voraus"}, {"gitCleanSummary", "sauber"}});
    EXPECT_EQ(known(0, 2, 0).summary(), "sauber, 2 voraus");
    // The changed count in the badge stays plain digits.
    EXPECT_EQ(known(7, 2, 0).badgeTitle(), "7");
    // An empty table brings the English texts back; without this, later tests in the same process
    // would still see the translations.
    setLocalizedTranslations(LocalizedTable::core, {});
    EXPECT_EQ(known(0, 2, 0).summary(), "clean, 2 ahead");
}

TEST(GitStatusJson, RoundTripAndEveryKeyRequired)
{
    // Each count has a different value, so two swapped keys would show up in the comparison.
    GitStatus status{5, 1, 2, 3, 4, 6, 7, true};
    Json written = toJson(status);
    EXPECT_EQ(written, Json::parse(R"({"changedCount":5,"stagedCount":1,"unstagedCount":2,"untrackedCount":3,
        "conflictedCount":4,"aheadCount":6,"behindCount":7,"isKnown":true})"));
    EXPECT_EQ(decodeJson<GitStatus>(written), status);

    // The loop edits copies, because erasing from the object being iterated would invalidate the
    // iteration. A missing key and a null value must report different kinds.
    for (const auto& [key, value] : written.items()) {
        SCOPED_TRACE(key);
        Json missing = written;
        missing.erase(key);
        EXPECT_EQ(errorKind([&] { decodeJson<GitStatus>(missing); }), JsonDecodingError::Kind::keyNotFound);
        Json nulled = written;
        nulled[key] = nullptr;
        EXPECT_EQ(errorKind([&] { decodeJson<GitStatus>(nulled); }), JsonDecodingError::Kind::valueNotFound);
    }
    Json wrongType = written;
    // Numbers do not pass for flags, nor strings for counts, even when the conversion would be
    // obvious.
    wrongType["isKnown"] = 1;
    EXPECT_EQ(errorKind([&] { decodeJson<GitStatus>(wrongType); }), JsonDecodingError::Kind::typeMismatch);
    wrongType = written;
    wrongType["aheadCount"] = "6";
    EXPECT_EQ(errorKind([&] { decodeJson<GitStatus>(wrongType); }), JsonDecodingError::Kind::typeMismatch);
}

// The role can be given as a flag or as an enum value; the longer form also takes the locked and
// prunable reasons.
TEST(WorktreeSnapshot, ConstructionRoleAndName)
{
    WorktreeSnapshot primary("/src/app", "main", "abc123", known(0, 0, 0), true);
    EXPECT_EQ(primary.role, WorktreeRole::primary);
    EXPECT_TRUE(primary.isPrimary());
    // Without those arguments the optional fields start out absent, not empty.
    EXPECT_FALSE(primary.lockedReason || primary.prunableReason || primary.branchMetadata);

    WorktreeSnapshot linked("/wt/app/feature/", "feature", std::nullopt, GitStatus::unknown(), WorktreeRole::linked, "",
                            "gitdir file points to non-existent location");
    EXPECT_FALSE(linked.isPrimary());
    // An empty reason is still a reason: the worktree is locked, just without an explanation.
    EXPECT_EQ(linked.lockedReason, "");
    // The name is the last folder of the path, and the trailing slash does not turn it into an
    // empty one.
    EXPECT_EQ(linked.name(), "feature");
    EXPECT_EQ(primary.name(), "app");
}

// Two snapshots of one path share an id even when their state differs, so a change can be detected
// on the same item.
TEST(WorktreeSnapshot, IdentityIsThePathEqualityCoversEverything)
{
    WorktreeSnapshot a("/wt/x", "x", "h1", known(0, 0, 0), false);
    WorktreeSnapshot b = a;
    b.status = known(1, 0, 0);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    // Different values may legally share a hash, so this only shows that the status feeds into it
    // for this pair.
    EXPECT_NE(std::hash<WorktreeSnapshot>{}(a), std::hash<WorktreeSnapshot>{}(b));

    b = a;
    // Metadata that is present but holds no date and no count still differs from having no
    // metadata.
    b.branchMetadata = WorktreeBranchMetadata{std::nullopt, RemoteBranchState::none, std::nullopt};
    EXPECT_NE(a, b);
}

TEST(WorktreeSnapshotJson, OptionalKeysOmittedAndReadBack)
{
    WorktreeSnapshot bare("/wt/x", "detached", std::nullopt, GitStatus::unknown(), false);
    Json written = toJson(bare);
    // Absent optionals are left out of the object, not written as null.
    for (const char* key : {"head", "lockedReason", "prunableReason", "branchMetadata"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_EQ(written["role"], "linked");
    EXPECT_EQ(decodeJson<WorktreeSnapshot>(written), bare);

    // The prunable reason is empty but present, so it must be written and read back as an empty
    // string.
    WorktreeSnapshot full("/src/app", "main", "abc", known(2, 1, 0), WorktreeRole::primary, "in use", "");
    // The half second shows that fractions of a date survive the round trip; .5 is exact in a
    // double.
    full.branchMetadata = WorktreeBranchMetadata{Date(std::chrono::duration<double>(1700000000.5)),
                                                 RemoteBranchState::deleted, 3};
    written = toJson(full);
    EXPECT_EQ(written["role"], "primary");
    EXPECT_EQ(written["prunableReason"], "");
    EXPECT_EQ(written["branchMetadata"],
              Json::parse(R"({"lastCommitDate":1700000000.5,"remoteBranch":"deleted","commitsNotOnRemotes":3})"));
    EXPECT_EQ(decodeJson<WorktreeSnapshot>(written), full);

    // Null optional keys read as absent.
    auto decoded = decodeJsonText<WorktreeSnapshot>(
        R"({"path":"/a","branch":"b","head":null,"lockedReason":null,"prunableReason":null,"branchMetadata":null,
            "role":"linked","status":)" + toJson(GitStatus::unknown()).dump() + "}");
    EXPECT_EQ(decoded, WorktreeSnapshot("/a", "b", std::nullopt, GitStatus::unknown(), false));
}

// The head is given but not in the list of required keys, because it is optional.
TEST(WorktreeSnapshotJson, RequiredKeysAndRawValues)
{
    const Json valid = toJson(WorktreeSnapshot("/a", "b", "h", known(0, 0, 0), true));
    for (const char* key : {"path", "branch", "status", "role"}) {
        SCOPED_TRACE(key);
        Json missing = valid;
        missing.erase(key);
        EXPECT_EQ(errorKind([&] { decodeJson<WorktreeSnapshot>(missing); }), JsonDecodingError::Kind::keyNotFound);
    }
    Json badRole = valid;
    // The value has the right type but names no role, so the kind is corrupted data, not a type
    // mismatch.
    badRole["role"] = "Primary";
    EXPECT_EQ(errorKind([&] { decodeJson<WorktreeSnapshot>(badRole); }), JsonDecodingError::Kind::dataCorrupted);
    Json badStatus = valid;
    // An error inside the nested status must reach the caller with its kind unchanged.
    badStatus["status"].erase("behindCount");
    EXPECT_EQ(errorKind([&] { decodeJson<WorktreeSnapshot>(badStatus); }), JsonDecodingError::Kind::keyNotFound);
}

TEST(RemoteBranchState, OnlyExactRawValuesConstruct)
{
    EXPECT_EQ(RemoteBranchStateFromRawValue("tracking"), RemoteBranchState::tracking);
    EXPECT_EQ(RemoteBranchStateFromRawValue("deleted"), RemoteBranchState::deleted);
    EXPECT_EQ(RemoteBranchStateFromRawValue("none"), RemoteBranchState::none);
    // Case, spacing and related words all count as unknown: "none " is not trimmed, and "gone"
    // belongs to the stale reasons.
    for (const char* raw : {"Tracking", "gone", "merged", "", "none "}) {
        EXPECT_EQ(RemoteBranchStateFromRawValue(raw), std::nullopt) << raw;
    }
    EXPECT_EQ(rawValue(RemoteBranchState::deleted), "deleted");
}

TEST(WorktreeBranchMetadataJson, MinimalObjectAndFailures)
{
    // Only the remote branch state is required. The absent date and count stay absent when written
    // again, and the unknown key is not kept.
    auto minimal = decodeJsonText<WorktreeBranchMetadata>(R"({"remoteBranch":"none","unrelated":1})");
    EXPECT_EQ(minimal, (WorktreeBranchMetadata{std::nullopt, RemoteBranchState::none, std::nullopt}));
    EXPECT_EQ(toJson(minimal), Json::parse(R"({"remoteBranch":"none"})"));

    struct Case {
        const char* text;
        JsonDecodingError::Kind kind;
    };
    // An unknown state name is corrupted data, a missing state is a missing key, and a count of
    // 1.5 is a type mismatch because it is not rounded to a whole number.
    const Case cases[] = {
        {R"({"remoteBranch":"gone"})", JsonDecodingError::Kind::dataCorrupted},
        {R"({"lastCommitDate":1.0})", JsonDecodingError::Kind::keyNotFound},
        {R"({"remoteBranch":"none","commitsNotOnRemotes":"3"})", JsonDecodingError::Kind::typeMismatch},
        {R"({"remoteBranch":"none","commitsNotOnRemotes":1.5})", JsonDecodingError::Kind::typeMismatch},
        {R"({"remoteBranch":"none","lastCommitDate":"2024-01-01"})", JsonDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorKind([&] { decodeJsonText<WorktreeBranchMetadata>(c.text); }), c.kind) << c.text;
    }
}

// Zero says that no commits are missing from remotes, while an absent count says that the number
// is unknown. Cleanup treats the two differently, so equality, hashing and JSON must all keep them
// apart.
TEST(WorktreeBranchMetadata, ZeroCountDiffersFromAbsentCount)
{
    WorktreeBranchMetadata zero{std::nullopt, RemoteBranchState::tracking, 0};
    WorktreeBranchMetadata absent{std::nullopt, RemoteBranchState::tracking, std::nullopt};
    EXPECT_NE(zero, absent);
    EXPECT_NE(std::hash<WorktreeBranchMetadata>{}(zero), std::hash<WorktreeBranchMetadata>{}(absent));
    EXPECT_EQ(decodeJson<WorktreeBranchMetadata>(toJson(zero)), zero);
    EXPECT_EQ(decodeJson<WorktreeBranchMetadata>(toJson(absent)), absent);
}
