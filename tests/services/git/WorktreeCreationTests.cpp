/*
 * Drives worktree creation against git repositories built in a sandbox and checks the returned
 * path, the resulting git state and the GitError raised. SetUp gives every test a new repository
 * with an origin and a tag; a test then adds the branches, folders or links its scenario needs
 * before it calls the service. Failure tests compare whole error values where the exact error
 * matters, and also look at what is left on disk. Steps within a test build on each other, since
 * branches and folders made by one call decide how later calls end.
 */
#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tandril;
using namespace tandril::testing;
namespace fs = std::filesystem;

class WorktreeCreationTest : public ::testing::Test, public GitServiceFixture {
protected:
    // The origin and the tag are in place before repositoryAt runs, so the Repository value
    // describes the finished setup. Tests that need a bare or a second repository build it
    // themselves beside this one.
    void SetUp() override
    {
        repo = sandbox.makeRepository("app");
        sandbox.addOrigin(repo, "origin.git");
        sandbox.git(repo, {"tag", "release-1.0"});
        repository = repositoryAt(repo);
        // Only a path is built here, no folder. The service proposes this directory for the
        // repository "app" but refuses it as a destination, so valid destinations add at least one
        // component to it.
        root = worktreesRoot() + "/app";
    }

    // Turns the thrown GitError into a value, so that a table of cases can compare it. An
    // exception of another type passes through and fails the test.
    GitError errorOf(const WorktreeBranchOperation& operation, const std::string& destination)
    {
        try {
            service.createWorktree(WorktreeCreationRequest{operation, destination}, repository);
        } catch (const GitError& error) {
            return error;
        }
        // ADD_FAILURE records the failure and carries on. FAIL() would not compile here, because
        // it returns without a value.
        ADD_FAILURE() << "created " << destination;
        // None of the expected errors in this suite is this one, so the caller's comparison fails
        // too.
        return GitError::rootWorktreeNotFound();
    }

    std::string repo;
    std::string root;
    Repository repository;
};

TEST_F(WorktreeCreationTest, PreparationListsReferencesStartingPointAndDestination)
{
    // feature10 is created before feature9, yet feature9 is expected first: digits in names are
    // compared by value, not character by character.
    sandbox.git(repo, {"branch", "feature10"});
    sandbox.git(repo, {"branch", "feature9"});
    sandbox.git(repo, {"fetch", "-q", "origin"});
    // Writes the symbolic reference refs/remotes/origin/HEAD, which needs the fetched origin/main
    // to point at. The expected list below has no entry for it.
    sandbox.git(repo, {"remote", "set-head", "origin", "main"});
    auto preparation = service.worktreeCreationPreparation(repository);
    EXPECT_EQ(preparation.commandDirectoryPath, repo);
    EXPECT_EQ(preparation.defaultStartingPoint, "main");
    EXPECT_EQ(preparation.destinationDirectoryPath, root);
    // Only main carries a path, because it is the one branch checked out in a worktree. Local
    // references come before remote ones.
    EXPECT_EQ(preparation.references,
              (std::vector<WorktreeReference>{{"feature9", WorktreeReferenceKind::local, std::nullopt},
                                              {"feature10", WorktreeReferenceKind::local, std::nullopt},
                                              {"main", WorktreeReferenceKind::local, repo},
                                              {"origin/main", WorktreeReferenceKind::remote, std::nullopt}}));
    EXPECT_EQ(preparation.brakelConfiguration, BrakelConfigurationLoad{});

    sandbox.git(repo, {"checkout", "-q", "--detach"});
    std::string head = sandbox.git(repo, {"rev-parse", "HEAD"});
    // Drops the newline that rev-parse prints, since the service returns the bare commit id.
    head.pop_back();
    // With no current branch to name, the commit id itself becomes the starting point.
    EXPECT_EQ(service.worktreeCreationPreparation(repository).defaultStartingPoint, head);
}

TEST_F(WorktreeCreationTest, CreatesInItsThreeForms)
{
    // A new branch from a trimmed name; a local branch wins as starting point.
    std::string top = service.createWorktree(
        {WorktreeBranchOperation::Create{"  feature/x \n", "main"}, root + "/feature/x"}, repository);
    EXPECT_EQ(top, root + "/feature/x");
    EXPECT_EQ(sandbox.git(top, {"branch", "--show-current"}), "feature/x\n");

    // From a tag and from a remote-tracking branch.
    top = service.createWorktree({WorktreeBranchOperation::Create{"from-tag", "release-1.0"}, root + "/t"}, repository);
    EXPECT_EQ(top, root + "/t");
    top = service.createWorktree({WorktreeBranchOperation::Create{"from-remote", "origin/main"}, root + "/r"},
                                 repository);
    // "--no-track": a new branch never tracks its starting point.
    EXPECT_FALSE(sandbox.gitSucceeds(top, {"rev-parse", "--abbrev-ref", "@{upstream}"}));
    // The worktree starts at the remote branch's commit even though no upstream was set. Both
    // outputs end in a newline, so they compare as they are.
    EXPECT_EQ(sandbox.git(top, {"rev-parse", "HEAD"}), sandbox.git(repo, {"rev-parse", "origin/main"}));

    // An existing branch.
    sandbox.git(repo, {"branch", "existing"});
    // main would be refused here because the primary worktree has it checked out, hence a branch
    // of its own.
    top = service.createWorktree({WorktreeBranchOperation::CheckoutExisting{"existing"}, root + "/existing"},
                                 repository);
    EXPECT_EQ(sandbox.git(top, {"branch", "--show-current"}), "existing\n");

    // Tracking a remote branch.
    top = service.createWorktree({WorktreeBranchOperation::Track{"origin/main", "tracker"}, root + "/tracker"},
                                 repository);
    // Same starting reference as the from-remote case above, but Track does record the upstream.
    EXPECT_EQ(sandbox.git(top, {"rev-parse", "--abbrev-ref", "tracker@{upstream}"}), "origin/main\n");
}

TEST_F(WorktreeCreationTest, EveryValidationError)
{
    sandbox.git(repo, {"branch", "existing"});
    // Creates root as well as taken. The row whose destination is root therefore shows that a
    // folder which exists is still reported as outside, not as already existing.
    fs::create_directories(root + "/taken");
    using Op = WorktreeBranchOperation;
    struct Case {
        const char* name;
        WorktreeBranchOperation operation;
        std::string destination;
        GitError expected;
    };
    // Some rows hold two faults and so fix the order of the checks: main is checked out and taken
    // exists, but the branch error is expected. Errors carry the trimmed text, " nope " becoming
    // "nope". In the dot-dot row, "/a/.." leads back to root and the second ".." to its parent, so
    // the result is a sibling of root named b.
    const std::vector<Case> cases = {
        {"empty name", Op::Create{" ", "main"}, root + "/a", GitError::branchNameRequired()},
        {"invalid name", Op::Create{"a..b", "main"}, root + "/a", GitError::invalidBranchName("a..b")},
        {"existing name", Op::Create{"existing", "main"}, root + "/a", GitError::branchAlreadyExists("existing")},
        {"empty starting point", Op::Create{"n", " \n"}, root + "/a", GitError::startingPointRequired()},
        {"unknown starting point", Op::Create{"n", " nope "}, root + "/a", GitError::startingPointNotFound("nope")},
        {"checkout empty", Op::CheckoutExisting{""}, root + "/a", GitError::branchNameRequired()},
        {"checkout missing", Op::CheckoutExisting{"ghost"}, root + "/a", GitError::branchNotFound("ghost")},
        {"checked out, branch tested before destination", Op::CheckoutExisting{"main"}, root + "/taken",
         GitError::branchAlreadyCheckedOut("main", repo)},
        {"track empty remote", Op::Track{" ", "x"}, root + "/a", GitError::branchNameRequired()},
        {"track missing remote before local name", Op::Track{"origin/ghost", ""}, root + "/a",
         GitError::remoteBranchNotFound("origin/ghost")},
        {"track empty local", Op::Track{"origin/main", ""}, root + "/a", GitError::branchNameRequired()},
        {"track existing local", Op::Track{"origin/main", "existing"}, root + "/a",
         GitError::branchAlreadyExists("existing")},
        {"the worktrees directory itself", Op::Create{"n", "main"}, root, GitError::destinationOutsideWorktreesDirectory()},
        {"dot-dot outside", Op::Create{"n", "main"}, root + "/a/../../b", GitError::destinationOutsideWorktreesDirectory()},
        {"elsewhere", Op::Create{"n", "main"}, sandbox.path("elsewhere/n"), GitError::destinationOutsideWorktreesDirectory()},
        {"exists", Op::Create{"n", "main"}, root + "/taken", GitError::destinationAlreadyExists(root + "/taken")},
        {"256 bytes", Op::Create{"n", "main"}, root + "/" + std::string(256, 'x'),
         GitError::invalidWorktreeName(std::string(256, 'x'))},
        {"tab", Op::Create{"n", "main"}, root + "/a\tb", GitError::invalidWorktreeName("a\tb")},
        {"zero-width", Op::Create{"n", "main"}, root + "/a\u200Bb", GitError::invalidWorktreeName("a\u200Bb")},
    };
    for (const auto& c : cases) {
        // The streamed text is evaluated only when the comparison fails. The second errorOf call
        // then repeats the attempt to get its message, on whatever the first one left on disk.
        EXPECT_EQ(errorOf(c.operation, c.destination), c.expected) << c.name << ": " << errorOf(c.operation, c.destination).message();
    }
    // 255 bytes are fine.
    EXPECT_NO_THROW(service.validatedDestination(root + "/" + std::string(255, 'x'), repository));
}

TEST_F(WorktreeCreationTest, DestinationThroughSymbolicLinkIsResolved)
{
    fs::create_directories(root + "/real");
    // The link lies outside root while its target lies inside, so a check on the path's text alone
    // would refuse it.
    fs::create_directory_symlink(root + "/real", sandbox.path("alias"));
    // x does not exist yet: the existing part of the path is resolved and the rest is appended.
    EXPECT_EQ(service.validatedDestination(sandbox.path("alias/x"), repository), root + "/real/x");
    fs::create_directories(root + "/real/x");
    // The error names the resolved folder, not the alias the caller passed.
    EXPECT_EQ(errorOf(WorktreeBranchOperation::Create{"n", "main"}, sandbox.path("alias/x")),
              GitError::destinationAlreadyExists(root + "/real/x"));
}

TEST_F(WorktreeCreationTest, BrakelProjectCreatesInsideTheProjectButNotInItsGitFolder)
{
    std::string project = sandbox.makeBrakelProject("proj", "{}");
    Repository brakel = repositoryAt(project);
    // Worktrees of such a project go directly into its own folder, not below the shared worktrees
    // root.
    EXPECT_EQ(service.worktreesDirectory(brakel), project);
    auto preparation = service.worktreeCreationPreparation(brakel);
    EXPECT_EQ(preparation.destinationDirectoryPath, project);
    EXPECT_EQ(preparation.commandDirectoryPath, project + "/proj.git");
    EXPECT_NE(preparation.brakelConfiguration.loaded(), nullptr);
    // The same Repository value is used again, so the changed result shows that the file is read
    // anew for each preparation.
    sandbox.write(project + "/.brakelrc", "{ not json");
    auto reprepared = service.worktreeCreationPreparation(brakel);
    auto invalid = reprepared.brakelConfiguration.invalid();
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->path, project + "/.brakelrc");
    try {
        // This path is inside the project, so the check for destinations outside the worktrees
        // directory would let it through; the bare repository needs its own check.
        service.createWorktree({WorktreeBranchOperation::Create{"n", "main"}, project + "/proj.git/inner"}, brakel);
        FAIL();
    } catch (const GitError& error) {
        EXPECT_EQ(error, GitError::destinationIsBareRepository());
    }
    // The configuration is still invalid JSON at this point, and creation succeeds regardless. The
    // slash in the branch name becomes a nested folder.
    std::string top = service.createWorktreeForNewBranch("feat/one", "main", brakel);
    EXPECT_EQ(top, project + "/feat/one");
    EXPECT_THROW(service.createWorktreeForNewBranch("feat/one", "main", brakel), GitError);
    EXPECT_EQ(service.worktreeCreationPreparation(brakel).defaultStartingPoint, "main");
}

TEST_F(WorktreeCreationTest, GitRefusalRemovesOnlyTheFoldersTheAttemptMade)
{
    // A registered worktree whose folder is gone: git itself refuses to add there.
    std::string destination = root + "/deep/gone";
    sandbox.git(repo, {"worktree", "add", "-q", "-b", "g", destination});
    // Git keeps its record of the worktree after the folder is deleted. Removing deep too means
    // the attempt has to make that parent again, which gives the cleanup something to undo.
    fs::remove_all(root + "/deep");
    try {
        service.createWorktree({WorktreeBranchOperation::Create{"n", "main"}, destination}, repository);
        FAIL();
    } catch (const GitError& error) {
        ASSERT_TRUE(error.is<GitError::CommandFailed>());
        EXPECT_NE(error.message().find("already registered"), std::string::npos) << error.message();
    }
    EXPECT_FALSE(fs::exists(root + "/deep"));
    // root was there before the attempt, so the cleanup must stop below it.
    EXPECT_TRUE(fs::is_directory(root));

    // A branch below an existing one is refused by git: the folders made for it go, those that
    // were there before stay, with what they hold.
    sandbox.git(repo, {"branch", "feat/dirty"});
    fs::create_directories(root + "/feat");
    sandbox.write(root + "/feat/kept.txt", "mine");
    EXPECT_THROW(service.createWorktreeForNewBranch("feat/dirty/sub", "main", repository), GitError);
    EXPECT_FALSE(fs::exists(root + "/feat/dirty"));
    EXPECT_EQ(sandbox.read(root + "/feat/kept.txt"), "mine");
}

TEST_F(WorktreeCreationTest, FailingTopLevelQueryStillReportsTheCreatedWorktree)
{
    std::string destination = root + "/made";
    auto env = sandbox.environment();
    // Once the worktree exists, every git run is pointed at a repository that does not exist.
    GitService flaky(worktreesRoot(), "{repo}", [env, destination] {
        auto copy = env;
        // A linked worktree has a .git file, which appears during creation. Before that git runs
        // normally; afterwards GIT_DIR overrides repository discovery and makes the follow-up
        // query fail.
        if (fs::exists(destination + "/.git")) copy["GIT_DIR"] = "/nonexistent";
        return copy;
    });
    // The worktree was made, so the requested destination is returned in place of an error.
    EXPECT_EQ(flaky.createWorktree({WorktreeBranchOperation::Create{"made", "main"}, destination}, repository),
              destination);
    // The sandbox runs git with its own environment, without the broken GIT_DIR, and so can
    // confirm the branch.
    EXPECT_EQ(sandbox.git(destination, {"branch", "--show-current"}), "made\n");
}

TEST_F(WorktreeCreationTest, ExistingBranchShorthand)
{
    sandbox.git(repo, {"branch", "existing"});
    // The name is checked trimmed, but the folder keeps the name as given.
    EXPECT_EQ(service.createWorktreeForExistingBranch("mine", "existing", repository), root + "/mine");
    EXPECT_THROW(service.createWorktreeForExistingBranch(" \n", "existing", repository), GitError);
    try {
        // Relies on the first call above, which left the branch checked out in root/mine; the
        // error has to name that folder.
        service.createWorktreeForExistingBranch("other", "existing", repository);
        FAIL();
    } catch (const GitError& error) {
        EXPECT_EQ(error, GitError::branchAlreadyCheckedOut("existing", root + "/mine"));
    }
    EXPECT_THROW(service.createWorktreeForExistingBranch("a/../b", "existing", repository), GitError);
}

TEST_F(WorktreeCreationTest, PreparationEdgeCases)
{
    // Without remote branches only local references; a branch checked out twice reports the
    // first entry in git's order, the primary worktree.
    std::string plain = sandbox.makeRepository("plain");
    // Without --force git refuses to check out main a second time.
    sandbox.git(plain, {"worktree", "add", "-q", "--force", sandbox.path("w/again"), "main"});
    auto preparation = service.worktreeCreationPreparation(repositoryAt(plain));
    EXPECT_EQ(preparation.references,
              (std::vector<WorktreeReference>{{"main", WorktreeReferenceKind::local, plain}}));

    // A bare repository takes the branch its HEAD names, and "HEAD" once that is detached.
    std::string project = sandbox.makeBrakelProject("proj");
    Repository bare = repositoryAt(project);
    // Stops the test unless the repository has no primary worktree, as the checks below are about
    // that case.
    ASSERT_EQ(bare.location.primaryWorktreePath, std::nullopt);
    EXPECT_EQ(service.worktreeCreationPreparation(bare).defaultStartingPoint, "main");
    std::string gitDirectory = project + "/proj.git";
    std::string head = sandbox.git(gitDirectory, {"rev-parse", "main"});
    head.pop_back();
    // --no-deref writes the commit id into HEAD itself. Without it the update would follow HEAD to
    // main and leave HEAD attached.
    sandbox.git(gitDirectory, {"update-ref", "--no-deref", "HEAD", head});
    // Unlike the detached repository with a primary worktree, which yields the commit id, this one
    // yields the literal text.
    EXPECT_EQ(service.worktreeCreationPreparation(bare).defaultStartingPoint, "HEAD");
    // No configuration recorded: absent.
    EXPECT_EQ(service.worktreeCreationPreparation(bare).brakelConfiguration, BrakelConfigurationLoad{});
}

TEST_F(WorktreeCreationTest, StartingPointsAreResolvedLocalFirst)
{
    // A local branch that shadows a remote-tracking one of the same name wins.
    sandbox.git(repo, {"fetch", "-q", "origin"});
    // Moves main past the fetched origin/main. Without this commit both references would name the
    // same commit, and the last check could not tell which one was used.
    sandbox.commit(repo, "local.txt");
    sandbox.git(repo, {"branch", "origin/main", "main"});
    // The full reference name leaves git no choice between the local branch and the
    // remote-tracking one. The tag below comes back as given.
    EXPECT_EQ(service.resolveStartingPoint("origin/main", repo), "refs/heads/origin/main");
    EXPECT_EQ(service.resolveStartingPoint("main", repo), "refs/heads/main");
    EXPECT_EQ(service.resolveStartingPoint("release-1.0", repo), "release-1.0");
    std::string top = service.createWorktree(
        {WorktreeBranchOperation::Create{"shadowed", "origin/main"}, root + "/shadowed"}, repository);
    EXPECT_EQ(sandbox.git(top, {"rev-parse", "HEAD"}), sandbox.git(repo, {"rev-parse", "main"}));
}
