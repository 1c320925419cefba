/*
 * Runs real shell commands in a temporary folder and checks what comes back: the returned result,
 * the pieces given to the output handler and the requests for an environment. The fixture makes a
 * fresh folder tree for each test, and its run helper collects the handler's events under a mutex.
 * Tests that need a handler of their own or a stop token go through launcher() instead.
 * Placeholder expansion is first checked as plain text, then through a shell with values that
 * would do harm if unquoted.
 */
#include "services/commands/CommandPlaceholders.h"
#include "services/commands/RepositoryCommandError.h"
#include "services/commands/RepositoryCommandLauncher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace tandril;

namespace {

namespace fs = std::filesystem;

using Stream = RepositoryCommandOutput::Stream;

class RepositoryCommandLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // that lives until the result is copied into root.
        std::string pattern = (fs::temp_directory_path() / "tandril-commands-XXXXXX").string();
        root = fs::path(::mkdtemp(pattern.data())).string();
        // The space makes an unquoted path fall apart into two words, so tests that use the path
        // also test its quoting.
        worktree = root + "/my worktree";
        fs::create_directories(worktree);
    }
    void TearDown() override
    {
        std::error_code error;
        // The overload with an error code keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, error);
    }

    RepositoryCommandLauncher launcher()
    {
        // The callback captures the fixture, so a launcher must not outlive the test. Recording
        // each folder lets a test see whether an environment was asked for at all.
        return RepositoryCommandLauncher([this](const std::string& folder) {
            environmentRequests.push_back(folder);
            return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", root}, {"SHELL", "/bin/sh"}};
        });
    }

    RepositoryCommandExecutionResult run(const std::string& command, const CommandPlaceholderValues& values)
    {
        return launcher().run(command, values, worktree, [this](const RepositoryCommandOutput& output) {
            // Handler calls for the two streams can overlap, so the shared list needs the lock.
            // Tests read it without one, after run has returned.
            std::lock_guard lock(mutex);
            events.push_back(output);
        });
    }

    CommandPlaceholderValues values() const { return {worktree, "feature/x", "shop"}; }

    std::string root;
    std::string worktree;
    std::vector<std::string> environmentRequests;
    std::mutex mutex;
    std::vector<RepositoryCommandOutput> events;
};

} // namespace

TEST(CommandPlaceholders, FillsInOnePassWithQuotedValues)
{
    const CommandPlaceholderValues values{"/w/it's here", "x;rm -rf ~", "{worktree}"};
    // An apostrophe cannot stand inside single quotes, so the quoted text is closed, a
    // double-quoted apostrophe added and the quotes opened again: it's becomes 'it'"'"'s'. Names
    // that differ in case, unknown names and an unclosed brace stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cd {worktree} && git log {branch}", "cd '/w/it'\"'\"'s here' && git log 'x;rm -rf ~'"},
        {"echo {repoName}", "echo '{worktree}'"}, // an inserted value is not scanned again
        {"{branch}{branch}", "'x;rm -rf ~''x;rm -rf ~'"},
        {"{Branch} {repo} {worktree", "{Branch} {repo} {worktree"},
        {"echo \"$HOME\" | wc", "echo \"$HOME\" | wc"}, // the user's own text as written
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(expandCommandPlaceholders(command, values), expected) << command;

    // A path that itself holds a placeholder keeps it.
    EXPECT_EQ(expandCommandPlaceholders("ls {worktree}", {"/w/{branch}", "main", "r"}), "ls '/w/{branch}'");
}

TEST_F(RepositoryCommandLauncherTest, OutsideValuesReachTheShellAsSingleWords)
{
    CommandPlaceholderValues hostile{worktree, "x;touch pwned", "it's $(touch pwned2)"};
    // printf repeats its format for every argument, so each word gets its own brackets. An
    // unquoted worktree path would show up as two pairs, split at "my".
    auto result = run("printf '[%s]' {worktree} {branch} {repoName}", hostile);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.standardOutputTail, "[" + worktree + "][x;touch pwned][it's $(touch pwned2)]");
    // The shell runs in the worktree, so a touch that was carried out would leave its file there.
    EXPECT_FALSE(fs::exists(worktree + "/pwned"));
    EXPECT_FALSE(fs::exists(worktree + "/pwned2"));
    EXPECT_EQ(environmentRequests, std::vector<std::string>{worktree});
}

TEST_F(RepositoryCommandLauncherTest, EmptyCommandStartsNothing)
{
    try {
        run(" \n\t ", values());
        FAIL() << "expected an error";
    } catch (const RepositoryCommandError& error) {
        EXPECT_EQ(error.message(), "Command is empty.");
    }
    EXPECT_TRUE(environmentRequests.empty());
    // Only an empty text is replaced by the general message; two spaces are kept as they are.
    EXPECT_EQ(RepositoryCommandError::commandFailed("").message(), "Command failed.");
    EXPECT_EQ(RepositoryCommandError::commandFailed("  ").message(), "  ");
}

TEST_F(RepositoryCommandLauncherTest, StreamsLinesAndReportsTrimmedTails)
{
    auto result = run("pwd; printf 'a\\nb\\n'; printf 'warn\\n' >&2; printf 'last'", values());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.standardOutputTail, worktree + "\na\nb\nlast");
    EXPECT_EQ(result.standardErrorTail, "warn");
    std::string out;
    // The pieces are joined so that the check does not depend on how the output was divided among
    // calls. Unlike the tails, events keep their line feeds.
    for (const auto& event : events) {
        if (event.stream == Stream::standardOutput) out += event.text;
    }
    EXPECT_EQ(out, worktree + "\na\nb\nlast");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().text, "last"); // the unfinished line comes at the end
}

TEST_F(RepositoryCommandLauncherTest, OutcomeFollowsTheExitStatus)
{
    auto quietSuccess = run("echo only-error >&2", values());
    EXPECT_TRUE(quietSuccess.succeeded);
    EXPECT_EQ(quietSuccess.standardOutputTail, "");
    EXPECT_EQ(quietSuccess.standardErrorTail, "only-error");

    auto failed = run("echo 'it broke' >&2; exit 3", values());
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.standardErrorTail, "it broke");

    // $$ is the shell's own process id, so the shell ends by a signal and has no exit code to
    // report.
    auto signalled = run("kill -9 $$", values());
    EXPECT_FALSE(signalled.succeeded);
}

TEST_F(RepositoryCommandLauncherTest, StandardErrorIsNotHeldBackBySilentStandardOutput)
{
    // The pause keeps standard output open and silent. If errors were read only after it closed,
    // "late" would come first.
    run("echo early >&2; sleep 0.2; echo late", values());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (RepositoryCommandOutput{Stream::standardError, "early\n"}));
    EXPECT_EQ(events[1], (RepositoryCommandOutput{Stream::standardOutput, "late\n"}));
}

TEST_F(RepositoryCommandLauncherTest, AHandlerBusyWithOneStreamDoesNotHoldBackTheOther)
{
    // The output line is written before any error line, so it is handed on first; its handler
    // then waits for the error stream to finish arriving.
    std::mutex guard;
    std::condition_variable changed;
    std::string errorText;
    bool errorsArrivedWhileOutputWaited = false;
    auto result = launcher().run(
        "printf 'out\\n'; for i in 1 2 3; do printf 'err%s\\n' $i >&2; done; printf 'done\\n' >&2", values(),
        worktree, [&](const RepositoryCommandOutput& output) {
            std::unique_lock lock(guard);
            if (output.stream == Stream::standardError) {
                errorText += output.text;
                changed.notify_all();
                return;
            }
            // Waiting releases the guard, so the error handler can take it and append. If handler
            // calls took turns, the text could not grow, and the wait would end after 30 seconds
            // with false.
            errorsArrivedWhileOutputWaited = changed.wait_for(
                lock, std::chrono::seconds(30), [&] { return errorText.ends_with("done\n"); });
        });
    EXPECT_TRUE(errorsArrivedWhileOutputWaited);
    EXPECT_EQ(errorText, "err1\nerr2\nerr3\ndone\n");
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.standardOutputTail, "out");
    EXPECT_EQ(result.standardErrorTail, "err1\nerr2\nerr3\ndone");
}

TEST_F(RepositoryCommandLauncherTest, LongOutputKeepsTheLast65536Bytes)
{
    // The command writes 99990 + 4 = 99994 bytes. The last 65536 end in a line feed, and trimming
    // it leaves 65535: 65532 times "a", then "xyz". Trimming before cutting would give 65536.
    auto result = run("head -c 99990 /dev/zero | tr '\\0' 'a'; printf 'xyz\\n'", values());
    ASSERT_EQ(result.standardOutputTail.size(), 65535u); // the trailing line feed is trimmed
    EXPECT_TRUE(result.standardOutputTail.ends_with("axyz"));
}

TEST_F(RepositoryCommandLauncherTest, CancellationEndsTheRunWithTheLibrarysError)
{
    std::stop_source stop;
    auto runner = launcher();
    // The stop is requested from the handler, so the command is surely running by then, with the
    // long sleep still ahead.
    EXPECT_THROW(runner.run("echo started; sleep 30", values(), worktree,
                            [&](const RepositoryCommandOutput&) { stop.request_stop(); }, stop.get_token()),
                 SubprocessError);
}
