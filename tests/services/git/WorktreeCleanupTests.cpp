/*
 * Checks that removing a worktree loses no work, using real repositories with an origin. The usual
 * path is to take a snapshot with review, change something behind its back, then pass the old
 * snapshot to cleanupError and look at the folder, the branch and the configuration. Cleanup
 * compares the snapshot with the present state, removes the folder, and then deletes the branch if
 * asked, so a failure in the last step leaves the folder gone. Other tests cover plain removal,
 * fetching, repair of moved worktrees and removal of branch configuration, some by counting git
 * runs.
 */
#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace tandril;
using namespace tandril::testing;
namespace fs = std::filesystem;

namespace {
// Compared with the full message, so changing the wording in the service means changing it here as
// well.
const std::string unsafeText =
    "This worktree changed, contains local work, is locked, or has commits whose remote copy could not be "
    "verified. Refresh and review it before trying again.";
const std::string keptPrefix = "The worktree folder was removed, but the local branch was kept: ";
} // namespace

class WorktreeCleanupTest : public ::testing::Test, public GitServiceFixture {
protected:
    void SetUp() override
    {
        repo = sandbox.makeRepository("app");
        sandbox.addOrigin(repo, "origin.git");
        repository = repositoryAt(repo);
    }

    // Takes a fresh snapshot, standing for what the user saw before asking for removal. The moment
    // of the call matters: whatever happens afterwards is a change since the review. An unlisted
    // path throws, so a test cannot go on with an empty snapshot.
    WorktreeSnapshot review(const std::string& path)
    {
        for (const auto& s : service.worktrees(repository)) {
            if (s.path == path) return s;
        }
        throw std::runtime_error("not listed: " + path);
    }

    // An empty result means that cleanup succeeded. A text does not prove that nothing was
    // removed, since keeping the branch after removing the folder is reported as an error too;
    // tests therefore also check the disk.
    std::string cleanupError(const WorktreeSnapshot& reviewed, bool deleteBranch, bool force,
                             std::optional<std::string> verifiedHead = std::nullopt)
    {
        try {
            service.cleanupWorktree(reviewed, repository, deleteBranch, verifiedHead, force);
        } catch (const GitError& error) {
            return error.message();
        }
        return "";
    }

    bool branchExists(const std::string& branch)
    {
        // With --verify the full reference name must match exactly, so a branch whose name merely
        // ends the same way does not count.
        return sandbox.gitSucceeds(repo, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch});
    }

    std::string repo;
    Repository repository;
};

TEST_F(WorktreeCleanupTest, RemovesAReviewedWorktreeWithItsBranchAndConfiguration)
{
    std::string wt = addWorktree(repo, "w/feature", "feature/x.y");
    sandbox.git(repo, {"config", "branch.feature/x.y.remote", "origin"});
    sandbox.git(repo, {"config", "branch.feature/x.y.merge", "refs/heads/feature/x.y"});
    // A neighbour whose name starts with the removed branch's name. Its section must survive,
    // which fails if sections are matched by prefix. The dot and the slash in the names also have
    // to be treated as plain characters.
    sandbox.git(repo, {"config", "branch.feature/x.yz.remote", "origin"});
    auto reviewed = review(wt);
    EXPECT_EQ(cleanupError(reviewed, true, true), "");
    EXPECT_FALSE(fs::exists(wt));
    EXPECT_FALSE(branchExists("feature/x.y"));
    std::string keys = sandbox.git(repo, {"config", "--local", "--name-only", "--list"});
    EXPECT_EQ(keys.find("branch.feature/x.y.remote"), std::string::npos);
    EXPECT_NE(keys.find("branch.feature/x.yz.remote"), std::string::npos);
}

TEST_F(WorktreeCleanupTest, RefusesWhatChangedSinceReview)
{
    std::string wt = addWorktree(repo, "w/a", "a");
    // The same pattern repeats below: take a snapshot, make one change, expect a refusal although
    // force is set, then review again so that the next step starts from the present state. Force
    // covers what the snapshot shows, not what came later.
    auto reviewed = review(wt);

    sandbox.commit(wt, "new.txt"); // head moved
    EXPECT_EQ(cleanupError(reviewed, true, true), unsafeText);
    reviewed = review(wt);

    sandbox.git(wt, {"checkout", "-q", "-b", "switched"}); // branch switched
    EXPECT_EQ(cleanupError(reviewed, true, true), unsafeText);
    sandbox.git(wt, {"checkout", "-q", "a"});
    reviewed = review(wt);

    sandbox.write(wt + "/extra.txt", "x"); // one more untracked file
    EXPECT_EQ(cleanupError(reviewed, true, true), unsafeText);
    reviewed = review(wt);

    sandbox.git(repo, {"worktree", "lock", wt}); // locked after review
    EXPECT_EQ(cleanupError(reviewed, true, true), unsafeText);

    // The primary worktree is unsafe, not "cannot remove main".
    EXPECT_EQ(cleanupError(review(repo), false, true), unsafeText);
    EXPECT_TRUE(fs::exists(wt));
    EXPECT_TRUE(branchExists("a"));
}

TEST_F(WorktreeCleanupTest, UnchangedDirtyAndLockedWorktreesAreForced)
{
    std::string dirty = addWorktree(repo, "w/dirty", "dirty");
    sandbox.write(dirty + "/README", "edited\n");
    // The edit was there when the snapshot was taken, so it counts as reviewed and force may
    // discard it. The branch stays because its deletion was not requested. The lock below, with
    // its reason, is treated the same way.
    EXPECT_EQ(cleanupError(review(dirty), false, true), "");
    EXPECT_FALSE(fs::exists(dirty));
    EXPECT_TRUE(branchExists("dirty"));

    std::string locked = addWorktree(repo, "w/locked", "locked");
    sandbox.git(repo, {"worktree", "lock", "--reason", "keep", locked});
    EXPECT_EQ(cleanupError(review(locked), false, true), "");
    EXPECT_FALSE(fs::exists(locked));
}

TEST_F(WorktreeCleanupTest, StrictModeNeedsProofThatNothingIsLost)
{
    std::string wt = addWorktree(repo, "w/s", "s");
    sandbox.commit(wt, "local.txt"); // one commit on no remote
    auto reviewed = review(wt);
    // Without force, the unpushed commit needs proof. No verified head is refused, and so is one
    // that does not match; the snapshot's own head is accepted. One snapshot serves all three
    // calls because a refusal changes nothing.
    EXPECT_EQ(cleanupError(reviewed, false, false), unsafeText);
    EXPECT_EQ(cleanupError(reviewed, false, false, "0000"), unsafeText);
    EXPECT_EQ(cleanupError(reviewed, false, false, reviewed.head), "");
    EXPECT_FALSE(fs::exists(wt));

    std::string pushed = addWorktree(repo, "w/p", "p");
    EXPECT_EQ(cleanupError(review(pushed), false, false), ""); // every commit is on origin
}

// The review saw commits that were safe (or would not have been safe); either way, removal
// decides from git as it stands then, in both modes.
TEST_F(WorktreeCleanupTest, CommitsOnNoRemoteAreKeptWhateverTheCallerReviewed)
{
    const std::string origin = sandbox.path("origin.git");
    auto branchWithCommit = [&](const std::string& name) {
        std::string wt = addWorktree(repo, "w/" + name, name);
        sandbox.commit(wt, name + ".txt");
        return wt;
    };
    const std::string pruned = branchWithCommit("pruned"); // pushed, then the remote branch goes
    sandbox.git(pruned, {"push", "-q", "-u", "origin", "pruned"});
    const std::string local = branchWithCommit("local"); // never pushed
    const std::string detached = sandbox.path("w/detached");
    sandbox.git(repo, {"worktree", "add", "-q", "--detach", detached});
    sandbox.commit(detached, "d.txt");
    const std::string pushed = branchWithCommit("pushed");
    sandbox.git(pushed, {"push", "-q", "-u", "origin", "pushed"});

    // The snapshots must be taken before the branch disappears from origin. The one for "pruned"
    // then still says 0 commits missing from the remotes, although after the pruning fetch no
    // remote reference holds its commit. Trusting that number would lose the commit.
    std::map<std::string, WorktreeSnapshot> reviewed;
    for (const auto& path : {pruned, local, detached, pushed}) reviewed[path] = review(path);
    EXPECT_EQ(reviewed[pruned].branchMetadata->commitsNotOnRemotes, 0); // safe when reviewed
    sandbox.git(origin, {"branch", "-D", "pruned"});
    sandbox.git(repo, {"fetch", "-q", "--prune"});

    // Three worktrees, two modes and two calls make 12 refusals. Neither force nor a verified head
    // that does not match may get past commits that are on no remote, and the folders must still
    // exist afterwards.
    for (const auto& path : {pruned, local, detached}) {
        for (bool force : {true, false}) {
            EXPECT_EQ(cleanupError(reviewed[path], true, force), unsafeText) << path << " force " << force;
            EXPECT_EQ(cleanupError(reviewed[path], true, force, "0000"), unsafeText) << path;
        }
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(branchExists("pruned"));
    EXPECT_TRUE(branchExists("local"));

    // What is on a remote, or a head the caller verified in a merged request, still goes.
    EXPECT_EQ(cleanupError(reviewed[pushed], true, true), "");
    EXPECT_FALSE(fs::exists(pushed));
    EXPECT_FALSE(branchExists("pushed"));
    // The same old snapshot that was refused above now passes, because the verified head equals
    // the reviewed one. Git still finds the commit on no remote, so the caller's word is what
    // decides here.
    EXPECT_EQ(cleanupError(reviewed[pruned], true, true, reviewed[pruned].head), "");
    EXPECT_FALSE(fs::exists(pruned));
    EXPECT_FALSE(branchExists("pruned"));
}

TEST_F(WorktreeCleanupTest, BranchDeletionAgainstTheReviewedHead)
{
    // Detached: removed, no branch touched.
    std::string detached = sandbox.path("w/d");
    sandbox.git(repo, {"worktree", "add", "-q", "--detach", detached});
    // Asking for branch deletion is no error when there is no branch: the request has nothing to
    // act on.
    EXPECT_EQ(cleanupError(review(detached), true, true), "");

    // The branch is current in another worktree: removed, branch kept with the in-use reason.
    std::string first = addWorktree(repo, "w/first", "shared");
    std::string second = sandbox.path("w/second");
    // Git normally refuses to check out one branch in two worktrees; --force is needed to set up
    // this state.
    sandbox.git(repo, {"worktree", "add", "-q", "--force", second, "shared"});
    EXPECT_EQ(cleanupError(review(first), true, true),
              keptPrefix + "The branch is still checked out in another worktree.");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(branchExists("shared"));
}

TEST_F(WorktreeCleanupTest, BranchThatMovedIsNotDeleted)
{
    // The extra commit gives main a predecessor to move the branch back to later. Pushing it keeps
    // the new branch's commits on origin, so that cleanup gets past the check for unpushed work.
    sandbox.commit(repo, "bump.txt");
    sandbox.git(repo, {"push", "-q", "origin", "main"});
    std::string wt = addWorktree(repo, "w/m", "moving");
    auto reviewed = review(wt);
    // The branch moves after the fresh read: once the folder is gone, before update-ref.
    auto env = sandbox.environment();
    std::atomic<bool> moved = false;
    // The environment callback runs when the service is about to start git, which makes it a hook
    // between two steps of the cleanup. As soon as it sees that the folder is gone, it moves the
    // branch to main~1. The exchange lets this happen once, so that later git runs do not move it
    // again.
    GitService racing(worktreesRoot(), "{repo}", [&, env] {
        if (!fs::exists(wt) && !moved.exchange(true)) sandbox.git(repo, {"branch", "-f", "moving", "main~1"});
        return env;
    });
    try {
        racing.cleanupWorktree(reviewed, repository, true, std::nullopt, true);
        FAIL();
    } catch (const GitError& error) {
        // The exact reason comes from git and is left open; the test asks for the prefix and for
        // some text after it. The folder is already gone at this point and is not brought back.
        EXPECT_TRUE(error.message().starts_with(keptPrefix)) << error.message();
        EXPECT_GT(error.message().size(), keptPrefix.size());
    }
    EXPECT_FALSE(fs::exists(wt));
    EXPECT_TRUE(branchExists("moving"));
}

TEST_F(WorktreeCleanupTest, PlainRemovalRefusesThePrimary)
{
    try {
        // Plain removal names the reason for refusing the primary worktree, unlike cleanup, which
        // gives the general unsafe text for it.
        service.removeWorktree(review(repo), repository, false);
        FAIL();
    } catch (const GitError& error) {
        EXPECT_EQ(error, GitError::cannotRemoveMainWorktree());
    }
    std::string wt = addWorktree(repo, "w/plain", "plain");
    sandbox.write(wt + "/README", "edited\n");
    // Without force the edited README stops the removal. The failed attempt must leave the
    // worktree listed, since the next line reviews it again before forcing.
    EXPECT_THROW(service.removeWorktree(review(wt), repository, false), GitError);
    EXPECT_NO_THROW(service.removeWorktree(review(wt), repository, true));
    EXPECT_FALSE(fs::exists(wt));
}

TEST_F(WorktreeCleanupTest, FetchPrunesAndRepairIgnoresForeignFolders)
{
    std::string origin = sandbox.path("origin.git");
    // Creates a branch on origin that is later deleted there. The local tracking reference then
    // outlives it until a fetch with pruning runs.
    sandbox.git(repo, {"push", "-q", "origin", "main:topic"});
    sandbox.git(repo, {"fetch", "-q"});
    sandbox.git(origin, {"branch", "-D", "topic"});
    service.fetch(repository);
    EXPECT_FALSE(sandbox.gitSucceeds(repo, {"show-ref", "--verify", "--quiet", "refs/remotes/origin/topic"}));

    // Repair: a missing registration whose name matches a folder of another repository.
    std::string project = sandbox.makeBrakelProject("proj");
    sandbox.git(project + "/proj.git", {"worktree", "add", "-q", "-b", "x", sandbox.path("away/x")});
    fs::remove_all(sandbox.path("away"));
    std::string foreign = sandbox.makeBrakelProject("foreign");
    // Sets a trap: proj has lost its worktree x, and a folder named x now stands in the project
    // folder, but it belongs to the other repository. A match by name alone would relink it to
    // proj and take it away from its owner.
    sandbox.git(foreign + "/foreign.git", {"worktree", "add", "-q", "-b", "x", project + "/x"});
    int before = *gitRuns;
    service.repairMovedWorktrees(project, project + "/proj.git");
    // One run is the listing, so the folder was rejected by reading its .git file and no repair
    // was started. The check below confirms that the file still points at its owner.
    EXPECT_EQ(*gitRuns - before, 1); // the listing only
    EXPECT_NE(sandbox.read(project + "/x/.git").find("foreign.git"), std::string::npos);
}

TEST_F(WorktreeCleanupTest, ChangedLockReasonIsRefused)
{
    std::string wt = addWorktree(repo, "w/l", "l");
    sandbox.git(repo, {"worktree", "lock", "--reason", "first", wt});
    auto reviewed = review(wt);
    // Git refuses to lock a worktree twice, so it is unlocked first. It is locked both at review
    // and at cleanup, so just comparing the reasons can reveal the change.
    sandbox.git(repo, {"worktree", "unlock", wt});
    sandbox.git(repo, {"worktree", "lock", "--reason", "second", wt});
    EXPECT_EQ(cleanupError(reviewed, false, true), unsafeText);
    // The strict mode refuses a locked worktree outright.
    EXPECT_EQ(cleanupError(review(wt), false, false), unsafeText);
    EXPECT_TRUE(fs::exists(wt));
}

TEST_F(WorktreeCleanupTest, BranchConfigurationRemovalOnlyWhenItsSectionIsThere)
{
    // No key of the branch: only the listing runs.
    int before = *gitRuns;
    // One run is enough to see that there is nothing to remove, so neither the branch check nor
    // the removal is started.
    service.removeBranchConfiguration("ghost", repo);
    EXPECT_EQ(*gitRuns - before, 1);

    // A branch made again meanwhile keeps its configuration.
    sandbox.git(repo, {"branch", "alive"});
    sandbox.git(repo, {"config", "branch.alive.remote", "origin"});
    service.removeBranchConfiguration("alive", repo);
    EXPECT_EQ(sandbox.git(repo, {"config", "branch.alive.remote"}), "origin\n");

    // Case matters: "Alive" is another section.
    sandbox.git(repo, {"branch", "-D", "alive"});
    // Read again because the calls above have raised the counter. Git treats the middle part of a
    // configuration key as case-sensitive, so "Alive" finds no section and ends after the listing,
    // while "alive" is removed below now that its branch is gone.
    before = *gitRuns;
    service.removeBranchConfiguration("Alive", repo);
    EXPECT_EQ(*gitRuns - before, 1);
    service.removeBranchConfiguration("alive", repo);
    EXPECT_FALSE(sandbox.gitSucceeds(repo, {"config", "branch.alive.remote"}));
}

TEST_F(WorktreeCleanupTest, RepairSkipsHiddenFoldersAndRunsNothingWhenAllExist)
{
    std::string project = sandbox.makeBrakelProject("proj");
    std::string gitDirectory = project + "/proj.git";
    sandbox.git(gitDirectory, {"worktree", "add", "-q", "-b", "here", project + "/here"});
    int before = *gitRuns;
    service.repairMovedWorktrees(project, gitDirectory);
    EXPECT_EQ(*gitRuns - before, 1); // the listing only

    // Two registrations moved away into the project folder; the hidden one is not considered.
    for (std::string name : {".hidden", "shown"}) {
        // The "b" in front is needed because git does not allow a branch name that starts with a
        // dot. The worktree is created elsewhere and then moved in, so git's registration still
        // names the old path.
        sandbox.git(gitDirectory, {"worktree", "add", "-q", "-b", "b" + name, sandbox.path("away/" + name)});
        fs::rename(sandbox.path("away/" + name), project + "/" + name);
    }
    service.repairMovedWorktrees(project, gitDirectory);
    std::string list = sandbox.git(gitDirectory, {"worktree", "list", "--porcelain"});
    // The search ends with a newline so that the whole path has to match. The visible folder is
    // listed at its new place, while the hidden one has not been relinked.
    EXPECT_NE(list.find("worktree " + project + "/shown\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("worktree " + project + "/.hidden\n"), std::string::npos) << list;
}
