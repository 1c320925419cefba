/*
 * Checks how the environment of a user's login shell is captured, parsed and cached. A script
 * plays the shell: it logs its start, then prints a marker followed by variables that end in NUL.
 * The service first tries an interactive shell, then a non-interactive one if that attempt fails,
 * hangs or hides the marker, and falls back to the base environment when no capture works.
 * Overrides are applied to the result in each case. Since the log gains a line per start, its
 * length tells a fresh capture from a cached or shared one.
 */
#include "services/UserShellEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tandril;
using namespace std::chrono_literals;
using Environment = UserShellEnvironment::Environment;

namespace {

class UserShellEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "shellenv-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The script logs its folder with symbolic links resolved, so the expected path must be
        // resolved too, or the comparisons would fail where the temporary folder is reached
        // through a link.
        folder = std::filesystem::canonical(pattern).string();
        calls = folder + "/calls";
        // HOME is the test folder, which is where a request without a folder runs. SHELL is left
        // out so that its fallback can be tested.
        base = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder}, {"FOO", "bar"}};
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A fake login shell: logs "<mode flag> <working folder>" and runs `body`.
    std::string shell(const std::string& body)
    {
        std::string path = folder + "/shell";
        // The second argument is -i in the interactive attempt; without that flag -c moves into
        // its place. The log is appended to, so it keeps counting when a test writes a new script
        // to the same path.
        std::ofstream(path) << "#!/bin/sh\necho \"$2 $(pwd -P)\" >> '" << calls << "'\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<std::string> loggedCalls() const
    {
        // If no shell has started there is no log file, the stream fails to open and the result is
        // empty.
        std::ifstream in(calls);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    TerminalSettings settingsWith(const std::string& shellPath) const
    {
        TerminalSettings settings;
        settings.shellPath = shellPath;
        return settings;
    }

    std::string folder;
    std::string calls;
    Environment base;
};

// The doubled backslashes leave \0 for the shell's printf to turn into a NUL byte; a real NUL here
// would end the C string early. MODE shows which attempt produced the output.
const char* printEnvironment = "printf 'banner\\n__TANDRIL_ENVIRONMENT__\\0MODE=%s\\0DIR=%s\\0' \"$2\" \"$(pwd -P)\"";

TEST(UserShellEnvironmentParsing, ReadsVariablesAfterTheMarker)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL bytes; a plain literal would end at the first one.
    auto parsed = UserShellEnvironment::parseCapture(
        "Last login\n$ __TANDRIL_ENVIRONMENT__\0A=1\0MULTI=line\nnext\0EQ=a=b\0noequals\0=x\0EMPTY=\0\0A=2\0"s);
    ASSERT_TRUE(parsed);
    // The later A wins, a value may hold a line break or a further equals sign, and an empty value
    // is kept. Entries without an equals sign or without a name are skipped.
    EXPECT_EQ(*parsed, (Environment{{"A", "2"}, {"MULTI", "line\nnext"}, {"EQ", "a=b"}, {"EMPTY", ""}}));

    EXPECT_FALSE(UserShellEnvironment::parseCapture("A=1\0B=2\0"s));                       // no marker
    EXPECT_FALSE(UserShellEnvironment::parseCapture("__TANDRIL_ENVIRONMENT__A=1\0"s));     // marker without NUL
    EXPECT_FALSE(UserShellEnvironment::parseCapture("__TANDRIL_ENVIRONMENT__\0noequals\0"s)); // nothing stored

    // A cut output loses only its unterminated last variable.
    auto cut = UserShellEnvironment::parseCapture("__TANDRIL_ENVIRONMENT__\0A=1\0PATH=/usr/b"s, true);
    EXPECT_EQ(*cut, (Environment{{"A", "1"}}));
    // The output is marked as cut here too, but it ends in NUL, so B is complete and stays.
    auto whole = UserShellEnvironment::parseCapture("__TANDRIL_ENVIRONMENT__\0A=1\0B=2\0"s, true);
    EXPECT_EQ(*whole, (Environment{{"A", "1"}, {"B", "2"}}));
}

TEST_F(UserShellEnvironmentTest, CapturesARealLoginShell)
{
    UserShellEnvironment service(base, 10s);
    TerminalSettings settings = settingsWith("/bin/sh");
    // The override refers to a variable of the captured environment: with FOO=bar, "$FOO-x"
    // becomes "bar-x".
    settings.environmentOverrides = {{Uuid::random(), "X", "$FOO-x"}};
    auto environment = service.environment(folder, settings);
    EXPECT_EQ(environment.at("FOO"), "bar");
    EXPECT_EQ(environment.at("X"), "bar-x");
    EXPECT_EQ(environment.at("SHELL"), "/bin/sh");
}

TEST_F(UserShellEnvironmentTest, ParsesTheShellsOutputRunInTheFolder)
{
    UserShellEnvironment service(base, 10s);
    std::string sub = folder + "/sub";
    std::filesystem::create_directory(sub);
    auto environment = service.environment(sub, settingsWith(shell(printEnvironment)));
    EXPECT_EQ(environment.at("MODE"), "-i");
    EXPECT_EQ(environment.at("DIR"), sub);
    EXPECT_FALSE(environment.contains("FOO")); // the captured environment replaces the base
    EXPECT_EQ(loggedCalls(), std::vector<std::string>{"-i " + sub});
}

TEST_F(UserShellEnvironmentTest, WithoutLoginShellNoShellStarts)
{
    UserShellEnvironment service(base, 10s);
    TerminalSettings settings = settingsWith(shell(printEnvironment));
    settings.loadsLoginShellEnvironment = false;
    settings.environmentOverrides = {{Uuid::random(), "A", "1"}};
    auto first = service.environment(std::nullopt, settings);
    // The settings' own result on the base environment is the yardstick: without a login shell the
    // service adds nothing to it.
    EXPECT_EQ(first, settings.environment(base));
    EXPECT_EQ(service.environment(std::nullopt, settings), first);
    EXPECT_TRUE(loggedCalls().empty());
}

TEST_F(UserShellEnvironmentTest, FailedInteractiveAttemptFallsBackToNonInteractive)
{
    UserShellEnvironment service(base, 10s);
    // The interactive attempt prints a complete capture and then exits with 1. The exit status
    // alone must reject it.
    auto path = shell(std::string("if [ \"$2\" = -i ]; then ") + printEnvironment + "; exit 1; fi\n" + printEnvironment);
    EXPECT_EQ(service.environment(folder, settingsWith(path)).at("MODE"), "-c");
    EXPECT_EQ(loggedCalls().size(), 2u);
}

TEST_F(UserShellEnvironmentTest, HungInteractiveShellIsKilledEvenWhenADaemonHoldsItsOutput)
{
    // The short limit ends the interactive attempt, which would otherwise sleep for 30 seconds.
    UserShellEnvironment service(base, 300ms);
    std::string pidFile = folder + "/daemon";
    // setsid moves the background process to a session of its own, out of reach of a signal to the
    // shell's process group, and it keeps the output open. Waiting for the end of the output would
    // take 30 seconds and miss the limit below.
    auto path = shell("if [ \"$2\" = -i ]; then setsid sleep 30 & echo $! > '" + pidFile +
                      "'; sleep 30; fi\n" + printEnvironment);
    auto started = std::chrono::steady_clock::now();
    auto environment = service.environment(folder, settingsWith(path));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(environment.at("MODE"), "-c");
    pid_t daemon = 0;
    std::ifstream(pidFile) >> daemon;
    // The daemon outlives its shell, so the test ends it. The check matters: kill with 0 would
    // signal the test's own process group.
    if (daemon > 0) ::kill(daemon, SIGKILL);
}

TEST_F(UserShellEnvironmentTest, UnstartableShellGivesTheBaseWithOverrides)
{
    UserShellEnvironment service(base, 10s);
    TerminalSettings settings = settingsWith(folder + "/missing-shell");
    settings.environmentOverrides = {{Uuid::random(), "A", "$HOME"}};
    EXPECT_EQ(service.environment(folder, settings), settings.environment(base));

    // A missing working folder fails the capture the same way.
    settings.shellPath = shell(printEnvironment);
    EXPECT_EQ(service.environment(folder + "/gone", settings), settings.environment(base));
}

TEST_F(UserShellEnvironmentTest, OutputPastTheCapLosesTheCutVariable)
{
    UserShellEnvironment service(base, 10s);
    std::string big = "head -c 5242880 /dev/zero | tr '\\0' x";
    auto path = shell("printf '__TANDRIL_ENVIRONMENT__\\0A=1\\0BIG='; " + big + "; printf '\\0C=3\\0'");
    // The cap falls inside the 5 MiB value of BIG, so BIG is dropped and C is not seen. A was
    // complete, and the service adds SHELL itself.
    EXPECT_EQ(service.environment(folder, settingsWith(path)), (Environment{{"A", "1"}, {"SHELL", path}}));

    // A banner beyond the cap hides the marker; the next attempt is used.
    UserShellEnvironment second(base, 10s);
    auto noisy = shell("if [ \"$2\" = -i ]; then " + big + "; fi\n" + printEnvironment);
    EXPECT_EQ(second.environment(folder, settingsWith(noisy)).at("MODE"), "-c");
}

TEST_F(UserShellEnvironmentTest, ConcurrentRequestsShareOneCapture)
{
    UserShellEnvironment service(base, 10s);
    // The delay keeps the first capture running while the other threads arrive.
    auto settings = settingsWith(shell(std::string("sleep 0.3; ") + printEnvironment));
    std::vector<Environment> results(4);
    std::vector<std::thread> threads;
    // The vector has its final size before the threads start and each thread writes its own
    // element, so no lock is needed.
    for (auto& result : results) {
        threads.emplace_back([&] { result = service.environment(folder, settings); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(loggedCalls().size(), 1u);
    for (const auto& result : results) EXPECT_EQ(result, results[0]);

    std::string other = folder + "/other";
    std::filesystem::create_directory(other);
    EXPECT_EQ(service.environment(other, settings).at("DIR"), other);
    EXPECT_EQ(loggedCalls().size(), 2u);
}

TEST_F(UserShellEnvironmentTest, CacheLastsFiveSecondsPerFolderAndSettings)
{
    std::atomic<long long> now{0};
    // The test moves this clock by hand, so the lifetime is checked without waiting.
    UserShellEnvironment service(base, 10s, [&] { return std::chrono::nanoseconds(now.load()); });
    auto settings = settingsWith(shell(printEnvironment));

    // An absent folder is HOME; ".." is resolved before keying.
    service.environment(std::nullopt, settings);
    service.environment(folder, settings);
    // The folder x does not exist, so the path must be resolved by its text.
    service.environment(folder + "/x/..", settings);
    EXPECT_EQ(loggedCalls().size(), 1u);
    EXPECT_EQ(loggedCalls()[0], "-i " + folder);

    now = std::chrono::nanoseconds(4999ms).count();
    service.environment(folder, settings);
    EXPECT_EQ(loggedCalls().size(), 1u);
    // The capture was made at 0: at 4999 ms it is still used, at exactly 5 s it has expired.
    now = std::chrono::nanoseconds(5s).count();
    service.environment(folder, settings);
    EXPECT_EQ(loggedCalls().size(), 2u);

    // Other overrides are another key; the terminal application is not.
    auto overridden = settings;
    overridden.environmentOverrides = {{Uuid::random(), "A", "1"}};
    EXPECT_EQ(service.environment(folder, overridden).at("A"), "1");
    EXPECT_EQ(loggedCalls().size(), 3u);
    auto otherTerminal = settings;
    otherTerminal.chatTerminalApplication = ChatTerminalApplication::warp;
    service.environment(folder, otherTerminal);
    EXPECT_EQ(loggedCalls().size(), 3u);

    // The entry is still fresh on the test's clock, so the fourth start is due to the clearing
    // alone.
    service.clearCache();
    service.environment(folder, settings);
    EXPECT_EQ(loggedCalls().size(), 4u);
}

TEST_F(UserShellEnvironmentTest, ShellResolution)
{
    UserShellEnvironment service(base, 10s);
    // Whitespace around the configured path is trimmed.
    EXPECT_EQ(service.resolvedShell(settingsWith("  /bin/fish\n")), "/bin/fish");
    // With no path in the settings, SHELL from the base environment is next.
    UserShellEnvironment withShell({{"SHELL", "/bin/bash"}}, 10s);
    EXPECT_EQ(withShell.resolvedShell(TerminalSettings{}), "/bin/bash");
    // Without SHELL: the account's login shell, never empty.
    EXPECT_FALSE(service.resolvedShell(TerminalSettings{}).empty());
}

} // namespace
