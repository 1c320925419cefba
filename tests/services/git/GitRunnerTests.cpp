/*
 * Runs real git in a sandbox and checks how the outcome reaches the caller: raw standard output on
 * success, a GitError when git exits with a failure, and a SubprocessError when the output limit
 * or a cancellation cuts the run short. A shell alias gives the tests control over what git prints
 * and how it exits. The GitCommand tests at the end cover argument order and the refusal of a bad
 * folder before a process starts.
 */
#include "support/GitTestRepository.h"

#include "services/git/GitCommandRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace tandril;
using namespace tandril::testing;

namespace {

// git with a shell alias: the one way to make git itself print chosen text and exit as chosen.
std::vector<std::string> alias(const std::string& folder, const std::string& script)
{
    return {"-C", folder, "-c", "alias.probe=!" + script, "probe"};
}

// Turns the expected exception into a value so that its raw payload can be compared. A GitError of
// another kind, or no error, records a test failure and gives an empty payload; a SubprocessError
// is not caught here.
GitError::CommandFailed failureOf(const GitService& service, const std::vector<std::string>& arguments)
{
    try {
        service.runGit(arguments);
    } catch (const GitError& error) {
        if (auto failed = error.as<GitError::CommandFailed>()) return *failed;
        ADD_FAILURE() << "unexpected error " << error.message();
        return {};
    }
    ADD_FAILURE() << "git did not fail";
    return {};
}

} // namespace

class GitRunner : public ::testing::Test, public GitServiceFixture {};

TEST_F(GitRunner, SuccessReturnsStandardOutputUntouchedAndIgnoresWarnings)
{
    std::string out = service.runGit(alias(sandbox.root(), "printf 'warning\\n' >&2; printf ' out \\n'"));
    EXPECT_EQ(out, " out \n");
}

TEST_F(GitRunner, FailuresCarryStandardErrorElseStandardOutput)
{
    struct Case {
        const char* name;
        std::string script;
        std::string payload;
        std::string message;
    };
    // The payload is raw text, the message is made from it for display. Standard error is used as
    // soon as it holds one byte, so a lone newline there hides "out"; that newline has no visible
    // text, and the general sentence takes its place.
    const std::vector<Case> cases = {
        {"error line", "echo 'fatal: broken' >&2; exit 128", "fatal: broken\n", "fatal: broken"},
        {"only standard output", "echo 'some output'; exit 1", "some output\n", "some output"},
        {"newline on standard error wins", "printf '\\n' >&2; echo out; exit 1", "\n", "Git command failed."},
        {"nothing at all", "exit 3", "", "Git command failed."},
    };
    for (const auto& c : cases) {
        auto failed = failureOf(service, alias(sandbox.root(), c.script));
        EXPECT_EQ(failed.message, c.payload) << c.name;
        EXPECT_EQ(GitError(failed).message(), c.message) << c.name;
    }
    // A child ended by a signal is a failure too (git reports it on standard error).
    EXPECT_NE(failureOf(service, alias(sandbox.root(), "kill -9 $$")).message.find("signal"), std::string::npos);
    // A real refusal of git, not through an alias.
    auto failed = failureOf(service, {"-C", sandbox.path("missing"), "status"});
    EXPECT_TRUE(failed.message.starts_with("fatal: cannot change to")) << failed.message;
    EXPECT_TRUE(failed.message.ends_with("\n"));
}

TEST_F(GitRunner, GitSucceedsAnswersByExitStatus)
{
    EXPECT_TRUE(service.gitSucceeds(alias(sandbox.root(), "echo hi")));
    EXPECT_FALSE(service.gitSucceeds(alias(sandbox.root(), "exit 1")));
    EXPECT_FALSE(service.gitSucceeds({"-C", sandbox.path("missing"), "status"}));
}

TEST_F(GitRunner, OutputAboveOneMebibyteFailsWithTheLaunchingError)
{
    try {
        // 1048577 is 1024 * 1024 + 1, one byte over the limit. Going over is a SubprocessError, so
        // a caller that catches just GitError does not handle it.
        service.runGit(alias(sandbox.root(), "head -c 1048577 /dev/zero | tr '\\\\0' x"));
        FAIL() << "no error";
    } catch (const SubprocessError& error) {
        EXPECT_EQ(error.kind(), SubprocessError::Kind::outputLimitExceeded);
    }
    // Exactly the limit still passes.
    EXPECT_EQ(service.runGit(alias(sandbox.root(), "head -c 1048576 /dev/zero | tr '\\\\0' x")).size(), 1048576u);
}

TEST_F(GitRunner, ChildSeesExactlyTheGivenEnvironment)
{
    ::setenv("TANDRIL_LEAK_CHECK", "1", 1);
    // The variable is in the test process's own environment when git starts, so it would show up
    // here if the child inherited it.
    std::string out = service.runGit(alias(sandbox.root(), "env"));
    ::unsetenv("TANDRIL_LEAK_CHECK");
    EXPECT_EQ(out.find("TANDRIL_LEAK_CHECK"), std::string::npos);
    EXPECT_NE(out.find("HOME=" + sandbox.root() + "/home\n"), std::string::npos);
}

TEST_F(GitRunner, CancellationKillsGitAtOnce)
{
    std::stop_source stop;
    // Asks for the stop after 100 ms while the child would sleep for 20 s. The 5 s bound below
    // tolerates a slow machine and still proves that the call did not wait for the sleep to end.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    try {
        service.runGit(alias(sandbox.root(), "sleep 20"), stop.get_token());
        FAIL() << "no error";
    } catch (const SubprocessError& error) {
        EXPECT_EQ(error.kind(), SubprocessError::Kind::cancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Data can only go in where git cannot read it as an option.
template <class Data>
concept TakenAsWord = requires(GitCommand command, Data data) { command.arg(data); };
template <class Data>
concept TakenAsConditionalWord = requires(GitCommand command, Data data) { command.argIf(true, data); };
// Checked while compiling: a run-time string given to arg or argIf must be rejected, so data has
// to go through calls such as option, operand, revision or prefixed.
static_assert(!TakenAsWord<std::string> && !TakenAsConditionalWord<std::string>);
static_assert(!TakenAsWord<std::string_view> && !TakenAsConditionalWord<std::string_view>);

TEST(GitCommand, DataGoesBehindSeparatorsWrittenOnce)
{
    // The parts have fixed places whatever the order of the calls: global options, -C with the
    // folder, the command and its words, then one "--" before the operands. So in and global may
    // come last, and an argIf with false leaves nothing behind.
    std::vector<std::string> expected{"--no-optional-locks", "-C", "/r", "worktree", "add", "--no-track", "-b",
                                      "-name", "--", "/w", "-x"};
    EXPECT_EQ(GitCommand("worktree")
                  .arg("add")
                  .argIf(true, "--no-track")
                  .argIf(false, "--force")
                  .option("-b", "-name")
                  .operand("/w")
                  .operand("-x")
                  .in("/r")
                  .global("--no-optional-locks")
                  .arguments(),
              expected);
    // Revisions stand behind --end-of-options, because git would take words after "--" as paths.
    // prefixed joins its two parts into one word, so "-f" becomes refs/heads/-f.
    EXPECT_EQ(GitCommand("rev-parse").arg("--verify").revision("-t^{commit}").prefixed("refs/heads/", "-f").arguments(),
              (std::vector<std::string>{"rev-parse", "--verify", "--end-of-options", "-t^{commit}", "refs/heads/-f"}));
}

TEST_F(GitRunner, FolderThatIsEmptyOrRelativeIsRefusedBeforeGitStarts)
{
    // The environment callback doubles as a counter of git starts, which must still be 0 after the
    // loop.
    GitCommandRunner runner([this] {
        ++*gitRuns;
        return sandbox.environment();
    });
    for (const std::string folder : {"", "relative", "./x"}) {
        try {
            runner.output(GitCommand("status").in(folder));
            ADD_FAILURE() << "ran in \"" << folder << "\"";
        } catch (const GitError& error) {
            EXPECT_EQ(error, GitError::repositoryNotFound(folder));
        }
        // A bad folder is not the same as a "no" from git: succeeds throws instead of returning
        // false, while probe gives no value.
        EXPECT_THROW(runner.succeeds(GitCommand("status").in(folder)), GitError);
        EXPECT_EQ(runner.probe(GitCommand("status").in(folder)), std::nullopt);
    }
    EXPECT_EQ(*gitRuns, 0);
    EXPECT_TRUE(runner.succeeds(GitCommand("version").in(sandbox.root())));
}
