#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace tandril;
using namespace tandril::testing;
namespace fs = std::filesystem;

// What comes from repositories, records and users reaching git: names that look like options,
// paths with white space at their end, a branch named like git's detached marker, records without
// usable paths, and a git that cannot be started.
class GitInputSafetyTest : public ::testing::Test, public GitServiceFixture {
protected:
    void SetUp() override
    {
        repo = sandbox.makeRepository("app");
        repository = repositoryAt(repo);
        root = worktreesRoot() + "/app";
    }

    template <class Operation>
    std::optional<GitError> errorOf(Operation operation)
    {
        try {
            operation();
        } catch (const GitError& error) {
            return error;
        }
        return std::nullopt;
    }

    std::size_t worktreeCount() const
    {
        std::string list = sandbox.git(repo, {"worktree", "list", "--porcelain"});
        std::size_t count = 0;
        for (std::size_t at = list.find("worktree "); at != std::string::npos; at = list.find("\nworktree ", at + 1)) {
            ++count;
        }
        return count;
    }

    std::string head(const std::string& folder, const std::string& revision = "HEAD") const
    {
        return sandbox.git(folder, {"rev-parse", revision});
    }

    std::string repo;
    std::string root;
    Repository repository;
};

TEST_F(GitInputSafetyTest, BranchesAndTagsThatLookLikeOptionsAreNeverReadAsOptions)
{
    // git itself makes such references (a fetch refspec, update-ref); only "checkout" refuses them.
    sandbox.git(repo, {"update-ref", "refs/heads/-f", "HEAD"});
    sandbox.git(repo, {"update-ref", "refs/heads/--detach", "HEAD"});
    sandbox.commit(repo, "later.txt");
    sandbox.git(repo, {"update-ref", "refs/tags/-t", "HEAD~1"});

    // git would take "-f" as the force flag (or detach for "--detach") and report success with the
    // worktree elsewhere. Even given as an operand, "worktree add" checks out only a name that
    // "check-ref-format --branch" accepts and detaches at any other ("HEAD" too), so such a name
    // is refused up front rather than leaving a detached worktree reported as made.
    sandbox.git(repo, {"update-ref", "refs/heads/HEAD", "HEAD"});
    for (const std::string name : {"-f", "--detach", "HEAD"}) {
        auto error = errorOf([&] {
            service.createWorktree({WorktreeBranchOperation::CheckoutExisting{name}, root + "/x"}, repository);
        });
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(*error, GitError::invalidBranchName(name));
        EXPECT_FALSE(fs::exists(root + "/x"));
        EXPECT_EQ(worktreeCount(), 1u);
    }

    // A starting point named like an option is a revision.
    std::string top = service.createWorktree({WorktreeBranchOperation::Create{"from-tag", "-t"}, root + "/t"}, repository);
    EXPECT_EQ(head(top), head(repo, "HEAD~1"));
    EXPECT_EQ(sandbox.git(top, {"branch", "--show-current"}), "from-tag\n");

    // A remote named like an option.
    std::string only = sandbox.makeRepository("only");
    sandbox.git(only, {"config", "remote.-v.url", "https://example.com/me/only.git"});
    auto remote = service.hostingRemote(only);
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->repository, "me/only");
}

TEST_F(GitInputSafetyTest, PathsEndingInWhiteSpaceKeepIt)
{
    std::string trailing = sandbox.makeRepository("trail-repo ");
    auto resolution = service.repositoryLocation(trailing);
    EXPECT_EQ(resolution.location.projectRootPath, trailing);
    EXPECT_EQ(resolution.location.gitCommonDirectoryPath, trailing + "/.git");
    EXPECT_EQ(resolution.selectedWorktreePath, trailing);
    EXPECT_EQ(service.gitCommonDirectory(trailing), trailing + "/.git");
    EXPECT_EQ(service.worktreeTopLevel(trailing), trailing);

    std::string top = service.createWorktree({WorktreeBranchOperation::Create{"spaced", "main"}, root + "/wt "},
                                             repository);
    EXPECT_EQ(top, root + "/wt ");
    EXPECT_TRUE(fs::is_directory(top));
}

TEST_F(GitInputSafetyTest, BranchNamedDetachedIsNotTheDetachedMarker)
{
    sandbox.git(repo, {"branch", "detached"});
    std::string loose = sandbox.path("loose");
    sandbox.git(repo, {"worktree", "add", "-q", "--detach", loose});

    auto preparation = service.worktreeCreationPreparation(repository);
    bool listed = false;
    for (const auto& reference : preparation.references) {
        if (reference.name != "detached") continue;
        listed = true;
        EXPECT_EQ(reference.checkedOutWorktreePath, std::nullopt);
    }
    EXPECT_TRUE(listed);

    std::string top = service.createWorktree({WorktreeBranchOperation::CheckoutExisting{"detached"}, root + "/d"},
                                             repository);
    EXPECT_EQ(sandbox.git(top, {"branch", "--show-current"}), "detached\n");

    // Now that it is checked out, the reference names its worktree and a second checkout is refused.
    for (const auto& reference : service.worktreeCreationPreparation(repository).references) {
        if (reference.name == "detached") {
            EXPECT_EQ(reference.checkedOutWorktreePath, top);
        }
    }
    auto error = errorOf([&] {
        service.createWorktree({WorktreeBranchOperation::CheckoutExisting{"detached"}, root + "/d2"}, repository);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, GitError::branchAlreadyCheckedOut("detached", top));

    // Cleanup takes the branch called "detached" along, and leaves it to a detached worktree.
    auto reviewed = [&](const std::string& path) {
        for (const auto& snapshot : service.worktrees(repository)) {
            if (snapshot.path == path) return snapshot;
        }
        throw std::runtime_error("not listed: " + path);
    };
    // No remote here: the heads count as verified by the caller.
    const auto looseSnapshot = reviewed(loose);
    service.cleanupWorktree(looseSnapshot, repository, true, looseSnapshot.head, true);
    EXPECT_TRUE(sandbox.gitSucceeds(repo, {"show-ref", "--verify", "--quiet", "refs/heads/detached"}));
    const auto topSnapshot = reviewed(top);
    service.cleanupWorktree(topSnapshot, repository, true, topSnapshot.head, true);
    EXPECT_FALSE(fs::exists(top));
    EXPECT_FALSE(sandbox.gitSucceeds(repo, {"show-ref", "--verify", "--quiet", "refs/heads/detached"}));

    // A primary worktree on a branch named "detached" offers that branch as starting point.
    sandbox.git(repo, {"checkout", "-q", "-b", "detached"});
    EXPECT_EQ(service.worktreeCreationPreparation(repository).defaultStartingPoint, "detached");
}

TEST_F(GitInputSafetyTest, RecordsWithoutAbsolutePathsAreRefusedBeforeGitRuns)
{
    // Run from inside another repository, git would answer for that one.
    for (const std::string path : {"", "app", "./relative/app"}) {
        Repository record = repository;
        record.location.gitCommonDirectoryPath = path;
        record.location.projectRootPath = path;
        record.location.primaryWorktreePath = path;
        WorktreeSnapshot linked;
        linked.path = path;
        linked.role = WorktreeRole::linked;

        const std::vector<std::pair<const char*, std::function<void()>>> operations = {
            {"worktrees", [&] { service.worktrees(record); }},
            {"preparation", [&] { service.worktreeCreationPreparation(record); }},
            {"observation paths", [&] { service.observationPaths(record); }},
            {"cleanup", [&] { service.cleanupWorktree(linked, record, true, std::nullopt, true); }},
            {"removal", [&] { service.removeWorktree(linked, record, true); }},
            {"fetch", [&] { service.fetch(record); }},
            {"status", [&] { service.worktreeStatus(path); }},
        };
        for (const auto& [name, operation] : operations) {
            int before = *gitRuns;
            auto error = errorOf(operation);
            ASSERT_TRUE(error.has_value()) << name << " with \"" << path << "\"";
            EXPECT_EQ(*error, GitError::repositoryNotFound(path)) << name;
            EXPECT_EQ(*gitRuns, before) << name << " ran git";
        }
    }
}

TEST_F(GitInputSafetyTest, ProbesThatCannotStartGitAreFailedProbes)
{
    std::string project = sandbox.makeBrakelProject("proj", "{}");
    // One variable longer than the kernel takes makes every start of git fail.
    std::map<std::string, std::string> unstartable = sandbox.environment();
    unstartable["TANDRIL_TOO_LONG"] = std::string(200'000, 'x');
    auto runs = std::make_shared<int>(0);
    int startableRuns = 0;
    GitService failing(worktreesRoot(), "{repo}", [&, runs] {
        return ++*runs > startableRuns ? unstartable : sandbox.environment();
    });
    EXPECT_THROW(failing.worktreeEntries(repo), SubprocessError);

    EXPECT_FALSE(failing.isBareRepository(project + "/proj.git"));
    EXPECT_EQ(failing.brakelProjectResolution(project), std::nullopt);

    // A bare repository's default starting point is the only probe of the preparation, after the
    // worktree list and the two reference lists.
    Repository bare = repositoryAt(project + "/proj.git");
    *runs = 0;
    startableRuns = 3;
    EXPECT_EQ(failing.worktreeCreationPreparation(bare).defaultStartingPoint, "HEAD");
    EXPECT_EQ(*runs, 4);
}
