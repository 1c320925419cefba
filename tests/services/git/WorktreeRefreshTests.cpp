#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace tandril;
using namespace tandril::testing;
namespace fs = std::filesystem;

class WorktreeRefreshTest : public ::testing::Test, public GitServiceFixture {
protected:
    const WorktreeSnapshot& find(const std::vector<WorktreeSnapshot>& list, const std::string& path)
    {
        for (const auto& s : list) {
            if (s.path == path) return s;
        }
        throw std::runtime_error("no snapshot for " + path);
    }
};

TEST_F(WorktreeRefreshTest, FullListingOfAStandardRepository)
{
    std::string repo = sandbox.makeRepository("app");
    std::string origin = sandbox.addOrigin(repo, "origin.git");
    std::string wt9 = addWorktree(repo, "a/wt9", "wt9");
    std::string wt10 = addWorktree(repo, "a/wt10", "wt10");
    std::string detached = sandbox.path("a/detached");
    sandbox.git(repo, {"worktree", "add", "-q", "--detach", detached});
    std::string locked = addWorktree(repo, "a/locked", "locked");
    sandbox.git(repo, {"worktree", "lock", "--reason", "usb disk", locked});
    std::string prunable = addWorktree(repo, "a/prunable", "prunable");
    fs::remove_all(prunable);

    // A dirty worktree: one staged, one modified, one untracked, and a commit not pushed.
    sandbox.commit(wt9, "mine.txt");
    sandbox.write(wt9 + "/README", "changed\n");
    sandbox.write(wt9 + "/staged.txt", "s\n");
    sandbox.git(wt9, {"add", "staged.txt"});
    sandbox.write(wt9 + "/loose.txt", "u\n");

    // An upstream that is gone.
    sandbox.git(wt10, {"push", "-q", "-u", "origin", "wt10"});
    sandbox.git(origin, {"branch", "-D", "wt10"});
    sandbox.git(repo, {"fetch", "-q", "--prune"});

    auto list = service.worktrees(repositoryAt(repo));
    std::vector<std::string> paths;
    for (const auto& s : list) paths.push_back(s.path);
    // Primary first, then by path with digits compared by value; the missing folder is left out.
    EXPECT_EQ(paths, (std::vector<std::string>{repo, detached, locked, wt9, wt10}));

    const auto& primary = find(list, repo);
    EXPECT_EQ(primary.role, WorktreeRole::primary);
    EXPECT_EQ(primary.branch, "main");
    EXPECT_TRUE(primary.status.isClean());
    ASSERT_TRUE(primary.branchMetadata.has_value());
    EXPECT_EQ(primary.branchMetadata->remoteBranch, RemoteBranchState::tracking);
    EXPECT_EQ(primary.branchMetadata->commitsNotOnRemotes, 0);
    EXPECT_TRUE(primary.branchMetadata->lastCommitDate.has_value());

    const auto& dirty = find(list, wt9);
    EXPECT_EQ(dirty.role, WorktreeRole::linked);
    EXPECT_EQ(dirty.status.changedCount, 3);
    EXPECT_EQ(dirty.status.stagedCount, 1);
    EXPECT_EQ(dirty.status.unstagedCount, 1);
    EXPECT_EQ(dirty.status.untrackedCount, 1);
    EXPECT_EQ(dirty.branchMetadata->remoteBranch, RemoteBranchState::none);
    EXPECT_EQ(dirty.branchMetadata->commitsNotOnRemotes, 1);

    EXPECT_EQ(find(list, wt10).branchMetadata->remoteBranch, RemoteBranchState::deleted);
    EXPECT_EQ(find(list, detached).branch, "detached");
    EXPECT_TRUE(find(list, detached).head.has_value());
    EXPECT_EQ(find(list, detached).branchMetadata->remoteBranch, RemoteBranchState::none);
    EXPECT_EQ(find(list, locked).lockedReason, "usb disk");
}

TEST_F(WorktreeRefreshTest, IncrementalRefreshReadsOnlyWhatMayHaveChanged)
{
    std::string repo = sandbox.makeRepository("app");
    std::string one = addWorktree(repo, "w/one", "one");
    std::string two = addWorktree(repo, "w/two", "two");
    Repository repository = repositoryAt(repo);
    auto first = service.worktrees(repository);
    ASSERT_EQ(first.size(), 3u);

    // Nothing changed: only the list is read, and everything is reused.
    int before = *gitRuns;
    auto same = service.refreshWorktrees(repository, first, std::set<std::string>{});
    EXPECT_EQ(*gitRuns - before, 1);
    EXPECT_EQ(same, first);

    // A change in one worktree: its status only (list + one status).
    sandbox.write(one + "/new.txt", "n");
    before = *gitRuns;
    auto changed = service.refreshWorktrees(repository, first, std::set<std::string>{one});
    EXPECT_EQ(*gitRuns - before, 2);
    EXPECT_EQ(find(changed, one).status.untrackedCount, 1);
    EXPECT_EQ(find(changed, one).branchMetadata, find(first, one).branchMetadata);
    EXPECT_EQ(find(changed, two), find(first, two));

    // A symbolic link to the worktree names it too.
    fs::create_directory_symlink(one, sandbox.path("link-to-one"));
    sandbox.write(one + "/more.txt", "n");
    auto viaLink = service.refreshWorktrees(repository, changed, std::set<std::string>{sandbox.path("link-to-one")});
    EXPECT_EQ(find(viaLink, one).status.untrackedCount, 2);

    // A commit moves the head: status and metadata are read again without any changed path.
    sandbox.commit(two, "c.txt");
    before = *gitRuns;
    auto moved = service.refreshWorktrees(repository, viaLink, std::set<std::string>{});
    EXPECT_EQ(*gitRuns - before, 1 + 1 + 3);
    EXPECT_EQ(find(moved, two).branchMetadata->commitsNotOnRemotes, 2);
}

TEST_F(WorktreeRefreshTest, SharedMetadataChangesMakeTheRefreshFull)
{
    std::string repo = sandbox.makeRepository("app");
    addWorktree(repo, "w/one", "one");
    Repository repository = repositoryAt(repo);
    auto first = service.worktrees(repository);
    std::string common = repo + "/.git";

    struct Case {
        std::string path;
        bool full;
    };
    const std::vector<Case> cases = {
        {common, true},
        {common + "/config", true},
        {common + "/refs/heads/x", true},
        {common + "/packed-refs", true},
        {common + "/refsx", false},
        {common + "/index", false},
    };
    for (const auto& c : cases) {
        int before = *gitRuns;
        service.refreshWorktrees(repository, first, std::set<std::string>{c.path});
        int runs = *gitRuns - before;
        EXPECT_EQ(runs, c.full ? 1 + 2 * 4 : 1) << c.path;
    }
}

TEST_F(WorktreeRefreshTest, FailedReadsAreRetriedAndDegrade)
{
    std::string repo = sandbox.makeRepository("app");
    std::string one = addWorktree(repo, "w/one", "one");
    Repository repository = repositoryAt(repo);
    auto first = service.worktrees(repository);

    auto previous = first;
    for (auto& s : previous) {
        if (s.path == one) {
            s.status = GitStatus::unknown();
            s.branchMetadata.reset();
        }
    }
    int before = *gitRuns;
    auto again = service.refreshWorktrees(repository, previous, std::set<std::string>{});
    EXPECT_EQ(*gitRuns - before, 1 + 1 + 3);
    EXPECT_EQ(again, first);

    // A folder that is no longer a worktree degrades to unknown and no metadata.
    fs::remove_all(one + "/.git");
    auto degraded = service.worktrees(repository);
    const auto& broken = find(degraded, one);
    EXPECT_FALSE(broken.status.isKnown);
    EXPECT_FALSE(broken.branchMetadata.has_value());
}

TEST_F(WorktreeRefreshTest, BareRepositoryLeavesItsOwnEntryOut)
{
    std::string project = sandbox.makeBrakelProject("proj");
    Repository repository = repositoryAt(project);
    EXPECT_TRUE(service.worktrees(repository).empty());
    sandbox.git(project + "/proj.git", {"worktree", "add", "-q", "-b", "x", project + "/x"});
    auto list = service.worktrees(repository);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, project + "/x");
    EXPECT_EQ(list[0].role, WorktreeRole::linked);

    // No worktree folder left on disk: an empty list, not an error.
    fs::remove_all(project + "/x");
    EXPECT_TRUE(service.worktrees(repository).empty());
}

TEST_F(WorktreeRefreshTest, AtMostFourWorktreesAreReadAtOnce)
{
    std::string repo = sandbox.makeRepository("app");
    for (int i = 0; i < 6; ++i) addWorktree(repo, "w/n" + std::to_string(i), "n" + std::to_string(i));
    Repository repository = repositoryAt(repo);

    // git status runs the file-system monitor hook: each run marks itself present while it
    // waits, and records how many runs were present together.
    std::string running = sandbox.path("running");
    std::string counts = sandbox.path("counts");
    std::string hook = sandbox.path("monitor-hook");
    fs::create_directories(running);
    sandbox.write(hook, "#!/bin/sh\ntouch " + running + "/$$\nsleep 0.2\nls " + running + " | wc -l >> " + counts +
                            "\nrm " + running + "/$$\nexit 1\n");
    fs::permissions(hook, fs::perms::owner_all);
    auto environment = sandbox.environment();
    environment["GIT_CONFIG_COUNT"] = "1";
    environment["GIT_CONFIG_KEY_0"] = "core.fsmonitor";
    environment["GIT_CONFIG_VALUE_0"] = hook;
    GitService monitored(worktreesRoot(), "{repo}", [environment] { return environment; });

    auto list = monitored.worktrees(repository);
    ASSERT_EQ(list.size(), 7u);
    for (const auto& snapshot : list) EXPECT_TRUE(snapshot.status.isKnown) << snapshot.path;
    std::istringstream recorded(sandbox.read(counts));
    int most = 0;
    int samples = 0;
    for (int count = 0; recorded >> count; ++samples) most = std::max(most, count);
    EXPECT_GE(samples, 7);
    EXPECT_LE(most, 4);
    EXPECT_GE(most, 2); // the reads do overlap
}

TEST_F(WorktreeRefreshTest, CommonDirectoryNamedLikeThePrimaryIsAskedOfGit)
{
    std::string repo = sandbox.makeRepository("app");
    addWorktree(repo, "w/one", "one");
    Repository repository = repositoryAt(repo);
    // A location whose common directory text is the primary worktree's: git names the real one.
    repository.location.gitCommonDirectoryPath = repo;
    auto first = service.worktrees(repository);
    ASSERT_EQ(first.size(), 2u);

    struct Case {
        std::string path;
        bool full;
    };
    const std::vector<Case> cases = {
        {repo + "/.git/refs/heads/one", true},
        {repo + "/.git", true},
        {repo + "/refs", false},
    };
    for (const auto& c : cases) {
        int before = *gitRuns;
        service.refreshWorktrees(repository, first, std::set<std::string>{c.path});
        // The list and the common-directory query, then status and three metadata reads each.
        EXPECT_EQ(*gitRuns - before, c.full ? 2 + 2 * 4 : 2) << c.path;
    }

    // A full refresh asks git for it as well.
    int before = *gitRuns;
    EXPECT_EQ(service.worktrees(repository), first);
    EXPECT_EQ(*gitRuns - before, 2 + 2 * 4);
}

TEST_F(WorktreeRefreshTest, CancellationEndsTheRefresh)
{
    std::string repo = sandbox.makeRepository("app");
    for (int i = 0; i < 6; ++i) addWorktree(repo, "w/n" + std::to_string(i), "n" + std::to_string(i));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(service.worktrees(repositoryAt(repo), stop.get_token()), SubprocessError);
}

TEST_F(WorktreeRefreshTest, BranchMetadataAndHostingRemote)
{
    std::string repo = sandbox.makeRepository("app");
    // No remote: every commit counts, no hosting remote.
    auto metadata = service.branchMetadata(repo, "main");
    EXPECT_EQ(metadata.commitsNotOnRemotes, 1);
    EXPECT_EQ(metadata.remoteBranch, RemoteBranchState::none);
    EXPECT_EQ(service.hostingRemote(repo), std::nullopt);

    sandbox.git(repo, {"remote", "add", "upstream", "https://example.com/up/app.git"});
    sandbox.git(repo, {"remote", "add", "origin", "git@example.com:me/app.git"});
    sandbox.git(repo, {"config", "branch.main.remote", "origin"});
    sandbox.git(repo, {"config", "branch.main.merge", "refs/heads/trunk"});
    auto remote = service.hostingRemote(repo);
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->host, "example.com");
    EXPECT_EQ(remote->repository, "me/app");
    EXPECT_EQ(remote->branch, "trunk");

    sandbox.git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(service.hostingRemote(repo), std::nullopt);

    // A repository without commits makes the metadata read fail.
    std::string empty = sandbox.path("empty");
    fs::create_directories(empty);
    sandbox.git(empty, {"init", "-q"});
    EXPECT_THROW(service.branchMetadata(empty, "main"), GitError);
}

TEST_F(WorktreeRefreshTest, BranchMetadataFollowsTheUpstream)
{
    std::string repo = sandbox.makeRepository("app");
    sandbox.addOrigin(repo, "origin.git");
    // Every commit is on origin: zero, not absent.
    auto metadata = service.branchMetadata(repo, "main");
    EXPECT_EQ(metadata.remoteBranch, RemoteBranchState::tracking);
    EXPECT_EQ(metadata.commitsNotOnRemotes, 0);
    std::string seconds = sandbox.git(repo, {"log", "-1", "--format=%ct"});
    ASSERT_TRUE(metadata.lastCommitDate.has_value());
    EXPECT_EQ(metadata.lastCommitDate->time_since_epoch().count(), std::stod(seconds));

    // Ahead of its upstream: still tracking, and the local commit counts.
    sandbox.commit(repo, "ahead.txt");
    metadata = service.branchMetadata(repo, "main");
    EXPECT_EQ(metadata.remoteBranch, RemoteBranchState::tracking);
    EXPECT_EQ(metadata.commitsNotOnRemotes, 1);

    // Upstream deleted on the remote and pruned here.
    std::string wt = addWorktree(repo, "w/topic", "topic");
    sandbox.git(wt, {"push", "-q", "-u", "origin", "topic"});
    sandbox.git(wt, {"push", "-q", "origin", "--delete", "topic"});
    EXPECT_EQ(service.branchMetadata(wt, "topic").remoteBranch, RemoteBranchState::deleted);

    // A branch text that is no local branch, such as a detached head's; the count is the head's
    // (the unpushed commit of main, now that topic is gone from origin).
    sandbox.git(wt, {"checkout", "-q", "--detach"});
    metadata = service.branchMetadata(wt, "detached");
    EXPECT_EQ(metadata.remoteBranch, RemoteBranchState::none);
    EXPECT_EQ(metadata.commitsNotOnRemotes, 1);
}

TEST_F(WorktreeRefreshTest, HostingRemoteBranchNameFromPushConfiguration)
{
    std::string repo = sandbox.makeRepository("app");
    sandbox.git(repo, {"remote", "add", "fork", "https://example.com/fork/app.git"});
    sandbox.git(repo, {"checkout", "-q", "-b", "fix"});
    // The only remote is used; no upstream or push configuration: the local name.
    auto remote = service.hostingRemote(repo);
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->repository, "fork/app");
    EXPECT_EQ(remote->branch, "fix");

    // The push configuration wins over the upstream.
    sandbox.git(repo, {"config", "branch.fix.remote", "fork"});
    sandbox.git(repo, {"config", "branch.fix.merge", "refs/heads/y"});
    sandbox.git(repo, {"config", "branch.fix.pushRemote", "fork"});
    sandbox.git(repo, {"config", "push.default", "upstream"});
    EXPECT_EQ(service.hostingRemote(repo)->branch, "y");
    sandbox.git(repo, {"config", "remote.fork.push", "refs/heads/fix:refs/heads/feature/fix"});
    EXPECT_EQ(service.hostingRemote(repo)->branch, "feature/fix");

    // A push URL that is no hosting URL gives nothing, not an error.
    sandbox.git(repo, {"remote", "set-url", "--push", "fork", sandbox.path("local.git")});
    EXPECT_EQ(service.hostingRemote(repo), std::nullopt);
}
