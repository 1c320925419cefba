/*
 * Runs real shell commands through the launcher and checks the result reported for each outcome.
 * The fixture gives each test a temporary directory that serves as both repository and worktree,
 * and its `launch` helper builds a launcher with a small fixed environment. One test goes through
 * the kinds of outcome in a table, the other covers saved commands.
 */
#include "services/commands/RepositoryCommandLauncher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace tandril;

namespace {

namespace fs = std::filesystem;

class RepositoryCommandLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer and
        // not a constant.
        std::string pattern = (fs::temp_directory_path() / "tandril-launch-XXXXXX").string();
        root = fs::path(::mkdtemp(pattern.data())).string();
        // The apostrophe here and the $(x) in the branch are special to a shell. They show whether
        // placeholder values reach the command as plain text.
        repository.name = "shop's repo";
        repository.location.projectRootPath = root;
        repository.location.gitCommonDirectoryPath = root + "/.git";
        worktree.path = root;
        worktree.branch = "feature/$(x)";
    }
    void TearDown() override
    {
        // The overload with an error code doesn't throw for file system errors, so a failed
        // removal can't fail a test during teardown.
        std::error_code error;
        fs::remove_all(root, error);
    }

    ToolLaunchResult launch(const std::string& name, const std::string& command, std::string shell = "/bin/sh")
    {
        RepositoryCommandLauncher launcher([this, shell](const std::string&) {
            return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", root}, {"SHELL", shell}};
        });
        return launcher.launch(RunnableCommand(RunnableCommand::ID::repositoryCommand(Uuid::random()), name, command),
                               repository, worktree, [this](const RepositoryCommandOutput& output) {
                                   // The two streams are handed on from threads of their own.
                                   std::lock_guard lock(deliveredMutex);
                                   delivered += output.text;
                               });
    }

    std::string root;
    Repository repository;
    WorktreeSnapshot worktree;
    std::mutex deliveredMutex;
    std::string delivered;
};

} // namespace

TEST_F(RepositoryCommandLaunchTest, ReportsEachOutcomeAsALaunchResult)
{
    using Kind = ToolLaunchResult::Kind;
    struct Case {
        std::string command;
        std::string shell;
        Kind kind;
        std::string message;
    };
    // The message depends on the outcome. Success reports standard output, or "Ran" and the name
    // when there is none, even if standard error has text. Failure prefers standard error, then
    // standard output, then a general sentence. A command of white space alone is a failure.
    const std::vector<Case> cases = {
        {"  \n ", "/bin/sh", Kind::failure, "Command is empty."},
        {"printf '%s|%s\\n' {branch} {repoName}", "/bin/sh", Kind::success, "feature/$(x)|shop's repo"},
        {"echo only-error >&2", "/bin/sh", Kind::success, "Ran Build"},
        {"echo out; echo 'went wrong' >&2; exit 1", "/bin/sh", Kind::failure, "went wrong"},
        {"echo out; exit 1", "/bin/sh", Kind::failure, "out"},
        {"exit 4", "/bin/sh", Kind::failure, "Command failed."},
    };
    for (const auto& c : cases) {
        auto result = launch("Build", c.command, c.shell);
        EXPECT_EQ(result.toolName, "Build");
        EXPECT_EQ(result.kind, c.kind) << c.command;
        EXPECT_EQ(result.message, c.message) << c.command;
    }
    // A shell that can't be started is also reported as a failed result with a message, not as an
    // exception.
    auto missingShell = launch("Build", "true", root + "/no-shell");
    EXPECT_EQ(missingShell.kind, Kind::failure);
    EXPECT_FALSE(missingShell.message.empty());
    // Launching the same command twice must give results with different ids.
    EXPECT_NE(launch("Build", "true").id, launch("Build", "true").id);
}

TEST_F(RepositoryCommandLaunchTest, SavedCommandsRunUnderTheirRunnableName)
{
    RepositoryCommand saved{Uuid::random(), Uuid::random(), "  ", "echo saved"};
    RepositoryCommandLauncher launcher([this](const std::string&) {
        return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", root}, {"SHELL", "/bin/sh"}};
    });
    // An empty output callback is accepted: the output still arrives in the result.
    auto result = launcher.launch(saved, repository, worktree, {});
    EXPECT_EQ(result.toolName, "echo saved"); // a blank name gives way to the command text
    EXPECT_EQ(result.message, "saved");
    EXPECT_EQ(launcher.run(saved, repository, worktree, {}).standardOutputTail, "saved");
}
