/*
 * Pins the exact text of Git errors in a table and checks when two errors count as equal. Each row
 * builds an error through its factory function, and both message() and what() have to give the
 * row's text. Equality goes by the kind of error and its stored values, not by the message, which
 * can be a trimmed form of them.
 */
#include "services/git/GitError.h"

#include <gtest/gtest.h>

using namespace tandril;

TEST(GitError, MessagesGoldenTable)
{
    struct Case {
        GitError error;
        std::string message;
    };
    // The first rows show the order of steps for a failed command: the text is trimmed first, and
    // if nothing is left the general message takes its place. So "\n" gives the same message as
    // "". Several bare repositories are joined with a comma and a space, in the order given.
    const std::vector<Case> cases = {
        {GitError::commandFailed("fatal: not a git repository\n"), "fatal: not a git repository"},
        {GitError::commandFailed("\n"), "Git command failed."},
        {GitError::commandFailed(""), "Git command failed."},
        {GitError::repositoryNotFound("/a b"), "Git could not find a repository at /a b."},
        {GitError::ambiguousBareRepositories({"/p/a.git", "/p/b.git"}),
         "This folder contains more than one bare repository: /p/a.git, /p/b.git. Select the repository directly."},
        {GitError::invalidWorktreeName("a/../b"),
         "a/../b is not a valid worktree name. Use relative path components without control characters, "
         "\u201C.\u201D, or \u201C..\u201D."},
        {GitError::invalidBranchName("a..b"), "a..b is not a valid Git branch name."},
        {GitError::branchAlreadyExists("main"), "A branch named main already exists."},
        {GitError::branchNotFound("x"), "A local branch named x does not exist."},
        {GitError::remoteBranchNotFound("origin/x"), "A remote branch named origin/x does not exist."},
        {GitError::branchAlreadyCheckedOut("main", "/r"), "The main branch is already checked out at /r."},
        {GitError::startingPointNotFound("nope"), "Git could not resolve nope to a commit."},
        {GitError::destinationAlreadyExists("/w/x"), "A file or directory already exists at /w/x."},
        {GitError::rootWorktreeNotFound(), "Git did not report a primary worktree for this repository."},
        {GitError::worktreeNameRequired(), "Enter a worktree name."},
        {GitError::branchNameRequired(), "Enter a branch name."},
        {GitError::startingPointRequired(), "Enter a starting point."},
        {GitError::destinationOutsideWorktreesDirectory(),
         "The worktree destination must remain inside the repository's worktrees directory."},
        {GitError::destinationIsBareRepository(), "The worktree destination cannot be the bare repository directory."},
        {GitError::cannotRemoveMainWorktree(), "The main worktree cannot be deleted with git worktree remove."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        // what() returns a C string, so the characters have to be compared; EXPECT_EQ would
        // compare the two addresses.
        EXPECT_STREQ(c.error.what(), c.message.c_str());
    }
}

TEST(GitError, EqualityIsCaseAndPayload)
{
    EXPECT_EQ(GitError::rootWorktreeNotFound(), GitError::rootWorktreeNotFound());
    EXPECT_NE(GitError::branchNotFound("a"), GitError::branchNotFound("b"));
    // The payload is "a" on both sides, so only the kind of error tells them apart.
    EXPECT_NE(GitError::branchNotFound("a"), GitError::branchAlreadyExists("a"));
    EXPECT_NE(GitError::branchAlreadyCheckedOut("a", "/x"), GitError::branchAlreadyCheckedOut("a", "/y"));
    // The paths are compared as a sequence: the same two in another order make a different error.
    EXPECT_NE(GitError::ambiguousBareRepositories({"a", "b"}), GitError::ambiguousBareRepositories({"b", "a"}));
    // The payload is kept raw; only the message is trimmed.
    EXPECT_EQ(GitError::commandFailed("x\n").as<GitError::CommandFailed>()->message, "x\n");
}
