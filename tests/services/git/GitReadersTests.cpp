/*
 * Feeds literal git output to the text parsers and compares the results, so no git process or
 * repository is involved. The larger tests share one pattern: a local struct describes a row, a
 * vector lists the rows, and a loop checks them, with the row's name or input as the failure text.
 * Worktree and status rows compare the whole value, so a parser that fills in an extra field fails
 * just like one that misses a field.
 */
#include "services/git/GitOutputReaders.h"
#include "services/git/GitRemoteReaders.h"
#include "services/git/GitStatusReader.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Passing "detached" as the branch also clears hasBranch, so a row needs no separate flag. Fields
// not set here keep their defaults, which is how a row states that the parser must leave them
// alone.
WorktreeEntry entry(std::string path, std::string branch, std::optional<std::string> head = std::nullopt)
{
    WorktreeEntry e;
    e.path = std::move(path);
    e.branch = std::move(branch);
    e.head = std::move(head);
    // No real branch of this table is called "detached".
    e.hasBranch = e.branch != "detached";
    return e;
}

} // namespace

TEST(WorktreeListReader, GoldenTable)
{
    WorktreeEntry bare = entry("/p/p.git", "detached");
    bare.isBare = true;
    // Empty text differs from no value: a lone "locked" line must give the reason "", while an
    // entry without that line has none. The prunable entries below follow the same rule.
    WorktreeEntry lockedEmpty = entry("/p/a", "a", "111");
    lockedEmpty.lockedReason = "";
    WorktreeEntry lockedReason = entry("/p/b", "b", "222");
    lockedReason.lockedReason = "on a stick";
    WorktreeEntry prunableEmpty = entry("/p/c", "detached", "333");
    prunableEmpty.prunableReason = "";
    WorktreeEntry prunableReason = entry("/p/d", "d", "444");
    prunableReason.prunableReason = "gitdir file points to non-existent location";
    // Exactly one space separates a keyword from its value. In "HEAD  555" the second space
    // belongs to the head, giving " 555", and the space that ends the path is kept too.
    WorktreeEntry spaced = entry("/p/with space ", "x", " 555");
    WorktreeEntry namedDetached = entry("/r", "detached", "abc");
    namedDetached.hasBranch = true;

    struct Case {
        const char* name;
        std::string output;
        std::vector<WorktreeEntry> expected;
    };
    // A blank line ends a record only once it has a path. Two in a row therefore add no empty
    // entry, and "\nHEAD abc\n\nworktree /r\n" gives one entry for /r with head abc. The last
    // record counts even without a blank line after it. For branches, the leading refs/heads/ is
    // cut once and a later one stays.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"newlines only", "\n\n\n", {}},
        {"standard", "worktree /r\nHEAD abc\nbranch refs/heads/main\n\nworktree /w\nHEAD def\ndetached\n\n",
         {entry("/r", "main", "abc"), entry("/w", "detached", "def")}},
        {"branch named like the marker", "worktree /r\nHEAD abc\nbranch refs/heads/detached\n", {namedDetached}},
        {"no trailing blank line", "worktree /r\nHEAD abc\nbranch refs/heads/main", {entry("/r", "main", "abc")}},
        {"feature folder", "worktree /r\nbranch refs/heads/feature/login\n", {entry("/r", "feature/login")}},
        {"inner refs/heads stays", "worktree /r\nbranch refs/heads/team/refs/heads/x\n",
         {entry("/r", "team/refs/heads/x")}},
        {"reference not under refs/heads", "worktree /r\nbranch refs/remotes/origin/x\n",
         {entry("/r", "refs/remotes/origin/x")}},
        {"bare record", "worktree /p/p.git\nbare\n\n", {bare}},
        {"locked and prunable",
         "worktree /p/a\nHEAD 111\nbranch refs/heads/a\nlocked\n\nworktree /p/b\nHEAD 222\nbranch refs/heads/b\n"
         "locked on a stick\n\nworktree /p/c\nHEAD 333\ndetached\nprunable\n\nworktree /p/d\nHEAD 444\nbranch "
         "refs/heads/d\nprunable gitdir file points to non-existent location\n",
         {lockedEmpty, lockedReason, prunableEmpty, prunableReason}},
        {"two blank lines", "worktree /r\nbranch refs/heads/main\n\n\nworktree /w\nbranch refs/heads/w\n",
         {entry("/r", "main"), entry("/w", "w")}},
        {"unknown line ignored", "worktree /r\nHEAD abc\nfrobnicate yes\nbranch refs/heads/main\n",
         {entry("/r", "main", "abc")}},
        {"blank before path keeps fields", "\nHEAD abc\n\nworktree /r\n", {entry("/r", "detached", "abc")}},
        {"values keep white space", "worktree /p/with space \nHEAD  555\nbranch refs/heads/x\n", {spaced}},
        {"keywords are case-sensitive", "worktree /r\nBARE\nLocked\n", {entry("/r", "detached")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseWorktreeList(c.output), c.expected) << c.name;
    }
}

TEST(StatusReader, GoldenTable)
{
    struct Case {
        const char* name;
        std::string output;
        GitStatus expected; // changed, staged, unstaged, untracked, conflicted, ahead, behind
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"newlines only", "\n\n", {}},
        {"clean header", "## main...origin/main\n", {}},
        {"example",
         "## main...origin/main [ahead 2, behind 1]\n M a.txt\nMM b.txt\n?? c.txt\nUU d.txt\nR  old -> new\n",
         {5, 3, 3, 1, 1, 2, 1}},
        {"no commits yet", "## No commits yet on main\n", {}},
        {"behind only", "## feature...origin/feature [behind 12]\n", {0, 0, 0, 0, 0, 0, 12}},
        {"ahead only", "## feature...origin/feature [ahead 7]\n", {0, 0, 0, 0, 0, 7, 0}},
        {"detached", "## HEAD (no branch)\n", {}},
        {"gone upstream", "## x...origin/x [gone]\n", {}},
        {"upstream named go-ahead", "## go-ahead...origin/go-ahead [ahead 3, behind 4]\n", {0, 0, 0, 0, 0, 3, 4}},
        {"names with keywords but no counts", "## ahead 5...origin/behind 6\n", {}},
        {"names with keywords and counts", "## go-behind...origin/go-ahead [behind 2]\n", {0, 0, 0, 0, 0, 0, 2}},
        {"overflowing count", "## a...o/a [ahead 99999999999999999999]\n", {}},
        {"unstaged deletion", " D gone.txt\n", {1, 0, 1, 0, 0, 0, 0}},
        {"staged addition", "A  new.txt\n", {1, 1, 0, 0, 0, 0, 0}},
        {"both added", "AA both.txt\n", {1, 1, 1, 0, 1, 0, 0}},
        {"untracked folder", "?? folder/\n", {1, 0, 0, 1, 0, 0, 0}},
        {"one-character line ignored", "M\n", {}},
        {"later header replaces", "## a...o/a [ahead 1]\n## b...o/b [behind 2]\n", {0, 0, 0, 0, 0, 0, 2}},
        {"all unmerged pairs", "DD a\nAU b\nUD c\nUA d\nDU e\nAA f\nUU g\nMD h\n", {8, 8, 8, 0, 7, 0, 0}},
    };
    for (const auto& c : cases) {
        // The rows leave isKnown out because it must be true for them all, empty output included:
        // nothing to report is still a known state.
        GitStatus known = c.expected;
        known.isKnown = true;
        EXPECT_EQ(parseStatusCounts(c.output), known) << c.name;
    }
}

TEST(StatusReader, UnmergedPairsAreExactlyTheSeven)
{
    // Tries the 10 codes in both columns, 100 pairs, so a rule that is too wide fails here even if
    // the golden rows pass.
    const std::string codes = " MTADRCU?!";
    int count = 0;
    for (char x : codes) {
        for (char y : codes) {
            if (isUnmergedStatusPair(static_cast<char32_t>(x), static_cast<char32_t>(y))) ++count;
        }
    }
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(isUnmergedStatusPair(U'U', U'U'));
    EXPECT_FALSE(isUnmergedStatusPair(U'U', U'M'));
}

TEST(BranchMetadataReaders, GoldenTable)
{
    EXPECT_EQ(parseCommitTimestamp("1700000000\n"), 1700000000.0);
    EXPECT_EQ(parseCommitTimestamp("  42 "), 42.0);
    EXPECT_EQ(parseCommitTimestamp(""), std::nullopt);
    EXPECT_EQ(parseCommitTimestamp("nan"), std::nullopt);
    EXPECT_EQ(parseCommitTimestamp("12abc"), std::nullopt);

    struct Case {
        const char* output;
        UpstreamState expected;
    };
    // A row is the upstream reference, a tab and the tracking note. The reference decides first:
    // when it is empty, "[gone]" still means none, not deleted.
    const std::vector<Case> upstream = {
        {"\t\n", UpstreamState::none},
        {"", UpstreamState::none},
        {"refs/remotes/origin/x\t[gone]\n", UpstreamState::deleted},
        {"refs/remotes/origin/x\t[ahead 3]\n", UpstreamState::tracking},
        {"refs/remotes/origin/x\t\n", UpstreamState::tracking},
        {"refs/remotes/origin/x\t[behind 2]", UpstreamState::tracking},
        {"\t[gone]\n", UpstreamState::none},
    };
    for (const auto& c : upstream) {
        EXPECT_EQ(parseUpstreamState(c.output), c.expected) << c.output;
    }

    // White space around the number and a plus sign are accepted, a second number is not. The last
    // value does not fit in 64 bits and must give no value instead of a wrapped one.
    EXPECT_EQ(parseCommitCount("0\n"), 0);
    EXPECT_EQ(parseCommitCount(" 17 \n"), 17);
    EXPECT_EQ(parseCommitCount("+3"), 3);
    EXPECT_EQ(parseCommitCount(""), std::nullopt);
    EXPECT_EQ(parseCommitCount("3 4"), std::nullopt);
    EXPECT_EQ(parseCommitCount("99999999999999999999"), std::nullopt);
}

TEST(HostingRemoteReaders, RemoteChoiceAndBranchName)
{
    EXPECT_EQ(chooseRemoteName(""), std::nullopt);
    EXPECT_EQ(chooseRemoteName("upstream\norigin\n"), "origin");
    EXPECT_EQ(chooseRemoteName("fork\n"), "fork");
    EXPECT_EQ(chooseRemoteName("origin2\nfork\n"), "origin2");

    struct Case {
        const char* name;
        const char* output;
        const char* expected;
    };
    // The fields are upstream remote, upstream reference, push remote and push reference. The push
    // pair is tried first, and a pair counts only if its remote is the one asked for, here origin.
    // With push going to fork, the upstream pair gives y. When neither pair fits, the local name
    // "fix" is returned.
    const std::vector<Case> cases = {
        {"no configuration", "\t\t\t\n", "fix"},
        {"upstream only", "origin\trefs/heads/main\t\t\n", "main"},
        {"push wins", "origin\trefs/heads/y\torigin\trefs/heads/x\n", "x"},
        {"push renames", "\t\torigin\trefs/heads/feature/fix\n", "feature/fix"},
        {"other remote", "fork\trefs/heads/y\tfork\trefs/heads/x\n", "fix"},
        {"push elsewhere, upstream here", "origin\trefs/heads/y\tfork\trefs/heads/x\n", "y"},
        {"not under refs/heads", "origin\trefs/tags/v1\t\t\n", "fix"},
        {"wrong field count", "origin\trefs/heads/y\n", "fix"},
        {"no output", "", "fix"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remoteBranchName(c.output, "origin", "fix"), c.expected) << c.name;
    }
}
