/*
 * Runs real child processes through Subprocess and checks results, output, launch failures, and
 * the ways a run can be ended early. Most tests build a request with shell(), adjust it and pass
 * it to Subprocess::run; those that expect an error go through runFailure, which turns the
 * exception into its kind. Scripts print process ids where a test must find out later whether a
 * descendant is still alive. After each test the fixture checks that no child of the test process
 * is left.
 */
#include "platform/Subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tandril;
using namespace std::chrono_literals;

namespace {

const ProcessEnvironment basicEnvironment{{"PATH", "/usr/bin:/bin"}};

// The script goes to sh as a single argument, and the child sees only the PATH above, so results
// don't depend on the tester's environment.
SubprocessRequest shell(std::string script)
{
    SubprocessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", std::move(script)};
    request.environment = basicEnvironment;
    return request;
}

// Dead means gone or a zombie waiting for its new parent to reap it.
bool processIsDead(pid_t pid, int attempts = 200)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) return true;
        // The command name may itself contain parentheses, so the last one counts. In \"77 (sleep)
        // Z 1\" it is at index 9 and the state at index 11.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        // 200 attempts give a killed process about two seconds to disappear; with one attempt this
        // is a single look.
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Returns the kind of error the run ended with. Exceptions of other types pass through to the
// test.
SubprocessError::Kind runFailure(const SubprocessRequest& request, std::stop_token token = {})
{
    try {
        Subprocess::run(request, token);
    } catch (const SubprocessError& error) {
        return error.kind();
    }
    // Records the failure and carries on, so the value returned next only satisfies the signature
    // and can't make a test pass.
    ADD_FAILURE() << "expected a SubprocessError";
    return SubprocessError::Kind::launchFailed;
}

class SubprocessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "subprocess-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Links in the temporary path are resolved, because one test compares this folder with the
        // output of pwd -P.
        folder = std::filesystem::canonical(pattern).string();
    }
    void TearDown() override
    {
        // Every run reaps its child, whichever way it ended.
        errno = 0;
        // With WNOHANG the call gives 0 for a child still running and a pid for an unreaped one.
        // Only -1 with ECHILD means that there are none; grandchildren don't count.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        std::filesystem::remove_all(folder);
    }
    std::string writeScript(const std::string& name, const std::string& body, mode_t mode = 0755)
    {
        std::string path = folder + "/" + name;
        std::ofstream(path) << body;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string folder;
};

TEST_F(SubprocessTest, ReportsExitStatusAndSignal)
{
    for (int status : {0, 1, 42, 255}) {
        auto result = Subprocess::run(shell("exit " + std::to_string(status)));
        EXPECT_TRUE(result.exitedNormally());
        EXPECT_EQ(result.terminationStatus, status);
        EXPECT_EQ(result.succeeded(), status == 0);
    }
    // The shell sends the signal to itself. The status must be the plain signal number, not the
    // 128 plus signal that shells report.
    auto killed = Subprocess::run(shell("kill -USR1 $$"));
    EXPECT_EQ(killed.terminationReason, SubprocessResult::TerminationReason::uncaughtSignal);
    EXPECT_EQ(killed.terminationStatus, SIGUSR1);
    EXPECT_FALSE(killed.succeeded());
}

TEST_F(SubprocessTest, PassesArgumentsSeparatelyAndCapturesBothStreams)
{
    SubprocessRequest request;
    request.executable = "/usr/bin/printf";
    // printf repeats its format for each argument, so every argument shows up in its own brackets:
    // the empty one survives, and the last stays literal because no shell sees it.
    request.arguments = {"[%s]", "a b", "it's", "", "$HOME;rm"};
    auto result = Subprocess::run(request);
    EXPECT_EQ(result.standardOutput, "[a b][it's][][$HOME;rm]");

    auto both = Subprocess::run(shell("echo out; echo err >&2; cat"));
    EXPECT_EQ(both.standardOutput, "out\n"); // standard input is empty, so cat ends at once
    EXPECT_EQ(both.standardError, "err\n");
}

TEST_F(SubprocessTest, GivesExactlyTheEnvironmentAndWorkingFolder)
{
    SubprocessRequest request;
    request.executable = "/usr/bin/env";
    request.environment = {{"A", "1"}, {"B", "x=y\nz"}, {"EMPTY", ""}};
    // An inherited variable would add a line here. The value of B also shows that a second equals
    // sign and a line break pass unchanged.
    EXPECT_EQ(Subprocess::run(request).standardOutput, "A=1\nB=x=y\nz\nEMPTY=\n");

    auto pwd = shell("pwd -P");
    pwd.workingDirectory = folder;
    EXPECT_EQ(Subprocess::run(pwd).standardOutput, folder + "\n");
}

TEST_F(SubprocessTest, StartsANewSessionOrAProcessGroup)
{
    // Fields after the command name: state, parent, process group, session.
    auto request = shell("read -r line < /proc/$$/stat; echo \"$$ ${line#*) }\"");
    // A line such as \"1234 S 1200 1234 1234\" gives pid, group and session as 1234 each; the
    // state and the parent are read only to get past them.
    auto idsOf = [](const std::string& output) {
        std::istringstream in(output);
        long pid = 0, parent = 0, group = 0, session = 0;
        std::string state;
        in >> pid >> state >> parent >> group >> session;
        return std::array<long, 3>{pid, group, session};
    };
    auto ids = idsOf(Subprocess::run(request).standardOutput);
    // In a new session the child leads both its group and its session, so all three ids are equal.
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_EQ(ids[2], ids[0]);

    request.grouping = SubprocessRequest::Grouping::processGroup;
    ids = idsOf(Subprocess::run(request).standardOutput);
    EXPECT_EQ(ids[1], ids[0]);
    // With only a process group, the child still leads its group but stays in the session of the
    // test.
    EXPECT_EQ(ids[2], ::getsid(0));
}

TEST_F(SubprocessTest, ReadsBigOutputsOnBothPipesAtOnce)
{
    // Each stream far beyond a pipe's buffer: reading one pipe only would deadlock.
    constexpr std::size_t size = 8 * 1024 * 1024;
    // One head runs in the background while the other writes to standard error, so both pipes fill
    // at the same time; wait keeps the shell until the first is done too.
    auto request = shell("head -c " + std::to_string(size) + " /dev/zero & head -c " + std::to_string(size) +
                         " /dev/zero >&2; wait");
    request.timeLimit = 60s; // an upper bound only
    auto result = Subprocess::run(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), size);
    EXPECT_EQ(result.standardError.size(), size);

    std::size_t streamedOut = 0, streamedErr = 0;
    request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) { streamedOut += chunk.size(); });
    request.standardError = SubprocessOutput::stream([&](std::string_view chunk) { streamedErr += chunk.size(); });
    EXPECT_TRUE(Subprocess::run(request).succeeded());
    EXPECT_EQ(streamedOut, size);
    EXPECT_EQ(streamedErr, size);

    request.standardOutput = SubprocessOutput::discard();
    request.standardError = SubprocessOutput::capture();
    result = Subprocess::run(request);
    // Discarded output must still be drained or sent elsewhere: if the 8 MiB blocked the child,
    // the run would hit its time limit.
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError.size(), size);
}

TEST_F(SubprocessTest, StreamsChunksInOrder)
{
    std::string out, err;
    auto request = shell("for i in 1 2 3; do echo line$i; echo e$i >&2; done");
    // Each stream is collected on its own, since order is kept within a pipe but not between the
    // two.
    request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) { out += chunk; });
    request.standardError = SubprocessOutput::stream([&](std::string_view chunk) { err += chunk; });
    auto result = Subprocess::run(request);
    EXPECT_EQ(out, "line1\nline2\nline3\n");
    EXPECT_EQ(err, "e1\ne2\ne3\n");
    EXPECT_EQ(result.standardOutput, "");
}

TEST_F(SubprocessTest, HandlerExceptionEndsTheChildAndPropagates)
{
    auto request = shell("while :; do echo tick; done");
    // The script never ends by itself, so the run can return only if the exception ends the child;
    // TearDown then checks that it was reaped.
    request.standardOutput = SubprocessOutput::stream([](std::string_view) { throw std::runtime_error("stop"); });
    EXPECT_THROW(Subprocess::run(request), std::runtime_error);
}

TEST_F(SubprocessTest, CaptureLimitIsAnErrorNotATruncation)
{
    auto exact = shell("head -c 1000 /dev/zero");
    exact.standardOutput = SubprocessOutput::capture(1000);
    EXPECT_EQ(Subprocess::run(exact).standardOutput.size(), 1000u);

    // One byte over the limit, and on the other stream, so that the stream name in the error is
    // tested as well.
    auto over = shell("head -c 1001 /dev/zero >&2");
    over.standardError = SubprocessOutput::capture(1000);
    try {
        Subprocess::run(over);
        FAIL() << "expected outputLimitExceeded";
    } catch (const SubprocessError& error) {
        EXPECT_EQ(error.kind(), SubprocessError::Kind::outputLimitExceeded);
        EXPECT_EQ(error.streamName(), "standardError");
    }

    // A child that never stops writing is ended, not waited for.
    SubprocessRequest endless;
    endless.executable = "yes";
    endless.environment = basicEnvironment;
    endless.standardOutput = SubprocessOutput::capture(1 << 20);
    EXPECT_EQ(runFailure(endless), SubprocessError::Kind::outputLimitExceeded);
}

TEST_F(SubprocessTest, LooksUpABareNameOnTheChildsPath)
{
    std::string bin = folder + "/bin";
    std::filesystem::create_directory(bin);
    std::string other = folder + "/other";
    std::filesystem::create_directory(other);
    std::ofstream(other + "/tandril-tool") << "#!/bin/sh\necho wrong\n"; // not executable: skipped
    std::ofstream(bin + "/tandril-tool") << "#!/bin/sh\necho found \"$1\"\n";
    ::chmod((bin + "/tandril-tool").c_str(), 0755);

    SubprocessRequest request;
    request.executable = "tandril-tool";
    request.arguments = {"x"};
    // The relative entry and the file without execute permission must both be passed over before
    // bin matches.
    request.environment = {{"PATH", "relative:" + other + ":" + bin + ":/usr/bin:/bin"}};
    EXPECT_EQ(Subprocess::run(request).standardOutput, "found x\n");
    EXPECT_EQ(Subprocess::lookUpExecutable("tandril-tool", request.environment), bin + "/tandril-tool");

    request.environment = basicEnvironment; // our own PATH does not count
    EXPECT_EQ(runFailure(request), SubprocessError::Kind::executableNotFound);

    // A child environment without PATH falls back to ours.
    std::string ownPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    // An empty environment has no PATH, so the search uses the one just set for this process. That
    // change is process-wide and is undone at the end of the test.
    EXPECT_EQ(Subprocess::lookUpExecutable("tandril-tool", {}), bin + "/tandril-tool");
    request.environment = {};
    EXPECT_EQ(Subprocess::run(request).standardOutput, "found x\n");
    ::setenv("PATH", ownPath.c_str(), 1);
}

TEST_F(SubprocessTest, LaunchFailuresAreTyped)
{
    using Kind = SubprocessError::Kind;
    SubprocessRequest request;
    request.environment = basicEnvironment;
    request.executable = folder + "/missing";
    EXPECT_EQ(runFailure(request), Kind::executableNotFound);

    // The file exists but lacks execute permission, which is a different kind from a missing one.
    request.executable = writeScript("plain", "#!/bin/sh\n", 0644);
    EXPECT_EQ(runFailure(request), Kind::launchFailed);

    // The program is valid this time, so only the working folder can be at fault.
    request.executable = "/bin/true";
    request.workingDirectory = folder + "/nowhere";
    EXPECT_EQ(runFailure(request), Kind::workingDirectoryNotFound);

    std::stop_source stopped;
    stopped.request_stop();
    // The bad folder is removed first, so that the token, stopped before the run begins, is the
    // only reason to fail.
    request.workingDirectory.reset();
    EXPECT_EQ(runFailure(request, stopped.get_token()), Kind::cancelled);
}

TEST_F(SubprocessTest, CancellationKillsTheWholeTree)
{
    for (auto ending : {SubprocessRequest::Ending::killGroup, SubprocessRequest::Ending::terminateThenKill}) {
        std::stop_source stop;
        pid_t grandchild = 0;
        auto request = shell("sleep 100 & echo $!; wait");
        request.ending = ending;
        request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) {
            // The script prints the pid of its sleep, and stoi stops at the line break after it.
            // Requesting the stop here guarantees that the grandchild exists by then.
            grandchild = std::stoi(std::string(chunk));
            stop.request_stop();
        });
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(runFailure(request, stop.get_token()), SubprocessError::Kind::cancelled);
        // Below the grace of about a second that a later test measures: when the tree obeys the
        // termination signal, the run must not sit out the rest of it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
        ASSERT_GT(grandchild, 0);
        // The sleep is the shell's child, not ours, so its end can't be awaited with waitpid and
        // is looked up in /proc.
        EXPECT_TRUE(processIsDead(grandchild));
    }
}

TEST_F(SubprocessTest, CancellationFromAnotherThreadWhileOutputIsClosed)
{
    // The child no longer holds the pipes, so only its exit can end the wait.
    std::stop_source stop;
    auto request = shell("exec >/dev/null 2>&1; sleep 100");
    std::thread canceller([&] {
        // Leaves the run time to see both pipes closed before the stop is requested.
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    EXPECT_EQ(runFailure(request, stop.get_token()), SubprocessError::Kind::cancelled);
    canceller.join();
}

TEST_F(SubprocessTest, ChildIgnoringTerminationIsKilledAfterTheGrace)
{
    std::stop_source stop;
    pid_t grandchild = 0;
    // An ignored signal stays ignored across exec, so the sleep shrugs off TERM just as the shell
    // does and only KILL ends them.
    auto request = shell("trap '' TERM; sleep 100 & echo $!; wait; wait");
    request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) {
        grandchild = std::stoi(std::string(chunk));
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runFailure(request, stop.get_token()), SubprocessError::Kind::cancelled);
    auto elapsed = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the grace was granted, the upper one that the run didn't wait for
    // the sleep of 100 seconds.
    EXPECT_GE(elapsed, 950ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_TRUE(processIsDead(grandchild));
}

TEST_F(SubprocessTest, ChildExitEndsTheRunWhileItsHelpersKeepThePipesAndRunOn)
{
    // The helper holds both pipes, writes after the child is gone, then leaves a mark.
    const std::string marker = folder + "/helper-done";
    auto request = shell("(sleep 1; echo late; echo late >&2; echo done > '" + marker +
                         "') & sleep 30 & echo $! > '" + folder + "/sleeper'; echo early; echo warning >&2; exit 3");
    // The run ends with the shell itself instead of waiting for the pipes to close, which the
    // helpers would delay by up to 30 seconds.
    request.completion = SubprocessRequest::Completion::childExit;
    auto result = Subprocess::run(request);
    EXPECT_EQ(result.terminationStatus, 3);
    // What was written before the exit must be complete, and the helper's late line, due a second
    // later, must be absent.
    EXPECT_EQ(result.standardOutput, "early\n");
    EXPECT_EQ(result.standardError, "warning\n");

    // Still running when the run returned; and writing into its pipes does not end the helper.
    const pid_t sleeper = std::stoi((std::stringstream() << std::ifstream(folder + "/sleeper").rdbuf()).str());
    EXPECT_FALSE(processIsDead(sleeper, 1));
    ::kill(sleeper, SIGKILL);
    // The mark is made after both late writes, so it appears only if writing to the abandoned
    // pipes didn't kill the helper. The wait is limited to about ten seconds.
    for (int attempt = 0; attempt < 1000 && !std::filesystem::exists(marker); ++attempt) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(SubprocessTest, TimeLimitKillsAndStopsReading)
{
    // The escaped descendant keeps standard output open well past the limit.
    pid_t escaped = 0;
    // setsid moves the sleep into a session of its own, out of reach of a signal to the child's
    // group.
    auto request = shell("setsid sleep 20 & echo $!; sleep 100");
    request.timeLimit = 200ms;
    request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) {
        escaped = std::stoi(std::string(chunk));
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runFailure(request), SubprocessError::Kind::timedOut);
    // Far below the 20 seconds for which the pipe stays open, so the run can't have waited for its
    // end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // The test must end the escaped process itself. The check matters, because kill with pid 0
    // would signal the test's own process group.
    if (escaped > 0) ::kill(escaped, SIGKILL);
}

} // namespace
