/*
 * Launches a tool that wants its application's windows closed first, against real windows on a
 * private X server. Helper processes append what happens to them to state files, and the launched
 * tool copies the window's state file to "launched". That copy shows what had happened to the
 * window by the time the tool ran. Tests start their helpers, wait until each is ready, launch,
 * and then compare the state files and the processes still alive.
 */
#include "app/launching/LaunchTestSupport.h"
#include "app/launching/ToolLauncher.h"
#include "platform/Subprocess.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// One copy of the X helper program, its state written to a file of its own.
class Helper {
public:
    // The argument pointers refer into the strings of the local vector, so that vector must be
    // complete before they are taken. The helper's environment holds DISPLAY and nothing else,
    // which ties it to the test's server.
    Helper(const std::string& program, const std::string& mode, std::string stateFile, const std::string& display)
        : stateFile_(std::move(stateFile))
    {
        std::vector<std::string> arguments{program, mode, stateFile_};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string displayVariable = "DISPLAY=" + display;
        char* environment[] = {displayVariable.data(), nullptr};
        // posix_spawn returns an error number on failure. The pid is then set to -1 so that the
        // destructor does not signal anything.
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environment) != 0) pid_ = -1;
    }
    ~Helper()
    {
        // A status means the process was already reaped. Its pid may belong to another process by
        // now and must not be killed.
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // Reads the file anew on each call, so callers can poll it.
    Strings state() const { return lines(readFile(stateFile_)); }
    bool saw(const std::string& line) const
    {
        const auto seen = state();
        return std::find(seen.begin(), seen.end(), line) != seen.end();
    }
    bool ready() const { return eventually([&] { return saw("ready"); }); }
    // Whether it still runs; a helper that ended is reaped and its status kept.
    bool running()
    {
        // A reaped process cannot be waited for twice: another waitpid would fail, and its result
        // would overwrite the kept status.
        if (status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        status_ = status;
        return false;
    }
    pid_t pid() const { return pid_; }
    // Empty both when the helper is still running after the wait and when a signal ended it.
    // Comparing with 0 therefore demands that the helper left by itself.
    std::optional<int> exitStatus()
    {
        if (!eventually([&] { return !running(); })) return std::nullopt;
        return WIFEXITED(*status_) ? std::optional<int>(WEXITSTATUS(*status_)) : std::nullopt;
    }

private:
    std::string stateFile_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An application (a desktop entry over its own copy of the helper) with one window open, and
// a second copy of its program without any window, on an X server of the test's own.
class WindowClosingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a server there is nothing to test against, so the test is skipped with the
        // server's reason and not failed.
        if (server.display.empty()) GTEST_SKIP() << server.failure;
        program = folder / "bin/helper-app";
        fs::create_directories(folder / "bin");
        // The copy's path is what makes a process belong to this application; another copy of the
        // same helper elsewhere counts as a different program.
        fs::copy_file(TANDRIL_X11_WINDOW_HELPER, program);
        folder.write("data/applications/org.example.Helper.desktop",
                     "[Desktop Entry]\nType=Application\nName=Helper\nExec=" + program + " window\n");
        fs::create_directories(folder / "worktree");
        // XDG_DATA_DIRS points at a folder that is never created, so desktop entries installed on
        // the machine stay out of the lookup.
        environment = {{"DISPLAY", server.display}, {"XDG_DATA_HOME", folder / "data"},
                       {"XDG_DATA_DIRS", folder / "none"}, {"HOME", folder / "home"}, {"PATH", "/usr/bin:/bin"}};
    }

    // The name is also the state file's name. The helper whose window is to be closed has to be
    // called "window", because the launched tool copies that file.
    std::unique_ptr<Helper> start(const std::string& mode, const std::string& name)
    {
        auto helper = std::make_unique<Helper>(program, mode, folder / name, server.display);
        EXPECT_TRUE(helper->ready()) << name;
        return helper;
    }

    // Launches a tool of the application that asks for its windows to be closed first; the
    // tool's program records what the window's copy had been through when it ran.
    void launch(std::function<void()> pause)
    {
        WorkspaceTool tool;
        tool.name = "Helper";
        tool.launchStyle = WorkspaceTool::LaunchStyle::executable;
        tool.executablePath = folder.program("bin/open-tool", "cat '" + folder / "window" + "' > '" + folder / "launched" + "'\n");
        tool.bundleIdentifier = "org.example.Helper.desktop";
        tool.closeWindowsBeforeLaunch = true;
        ToolLauncher::Services services;
        services.opener = std::make_shared<RecordingOpener>();
        services.windowCloser = WindowCloser::make(environment);
        // Ignores the requested duration, so each test decides whether a pause takes real time or
        // is merely counted.
        services.pause = [pause = std::move(pause)](std::chrono::milliseconds, std::stop_token) { pause(); };
        services.shellEnvironment = [this](const std::string&, const TerminalSettings&) { return environment; };
        services.executablePath = [](const WorkspaceTool& tool, const std::string&, const TerminalSettings&) {
            return tool.executablePath;
        };
        services.processEnvironment = environment;
        const WorktreeSnapshot worktree{folder / "worktree", "main", std::nullopt, GitStatus{}, false};
        ToolLauncher(services).launch(tool, worktree, "repo", {});
    }
    // Gives the window's process time to react between checks. With the limit of 30 pauses seen in
    // the last test, this allows about three seconds.
    static void realPause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

    // Runs an X tool on the test's display and answers its output.
    std::string x11Tool(const std::string& program, Strings arguments)
    {
        SubprocessRequest request;
        request.executable = program;
        request.arguments = std::move(arguments);
        request.environment = {{"DISPLAY", server.display}, {"PATH", "/usr/bin:/bin"}};
        const auto result = Subprocess::run(request);
        // Records a failure but still returns the output, so callers check what they got before
        // using it.
        EXPECT_TRUE(result.succeeded()) << program << ": " << result.standardError;
        return result.standardOutput;
    }
    std::string windowOf(pid_t pid)
    {
        // With --sync the search waits for a window to appear, as a helper's window may not be
        // visible to it at once.
        const Strings found = lines(x11Tool("xdotool", {"search", "--sync", "--pid", std::to_string(pid)}));
        return found.empty() ? std::string() : found.front();
    }

    // Declared first and so destroyed last, after the other members. The helpers are locals of the
    // tests and end before it.
    XvfbServer server;
    TemporaryFolder folder;
    std::string program;
    ProcessEnvironment environment;
};

TEST_F(WindowClosingTest, WithoutAWindowManagerTheWindowIsAskedToCloseAndTheOtherCopyIsLeftAlone)
{
    auto window = start("window", "window");
    auto windowless = start("idle", "windowless");
    launch(realPause);

    EXPECT_EQ(window->exitStatus(), 0);
    EXPECT_EQ(window->state(), (Strings{"ready", "closed"}));
    // The launch went on once the window was gone.
    EXPECT_EQ(lines(readFile(folder / "launched")), (Strings{"ready", "closed"}));
    // Runs the same program as the closed window but owns no window, so it must be neither asked
    // nor ended.
    EXPECT_TRUE(windowless->running());
    EXPECT_EQ(windowless->state(), Strings{"ready"});
}

TEST_F(WindowClosingTest, OnlyWindowsOfThisHostMadeByTheApplicationsOwnProcessAreAskedToClose)
{
    // Two windows of another program claim the application's process as theirs: one names this
    // host, the other another host (a remote client whose pid collides).
    const std::string other = folder / "bin/other-app";
    fs::copy_file(TANDRIL_X11_WINDOW_HELPER, other);
    auto window = start("window", "window");
    Helper forged(other, "window", folder / "forged", server.display);
    Helper remote(other, "window", folder / "remote", server.display);
    ASSERT_TRUE(forged.ready());
    ASSERT_TRUE(remote.ready());
    const std::string claimed = std::to_string(window->pid());
    // The windows are looked up while each still carries its own pid; after the changes below both
    // claim the application's pid.
    const std::string forgedWindow = windowOf(forged.pid());
    const std::string remoteWindow = windowOf(remote.pid());
    ASSERT_FALSE(forgedWindow.empty());
    ASSERT_FALSE(remoteWindow.empty());
    // Host and pid now both look right for this window, so only the process that really made it
    // can tell it apart.
    x11Tool("xprop", {"-id", forgedWindow, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", claimed});
    x11Tool("xprop", {"-id", remoteWindow, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", claimed});
    x11Tool("xprop", {"-id", remoteWindow, "-f", "WM_CLIENT_MACHINE", "8s", "-set", "WM_CLIENT_MACHINE",
                      "elsewhere.example"});
    // Reads the property back. If the change had not taken hold, this window would just repeat the
    // forged case and prove nothing about hosts.
    ASSERT_NE(x11Tool("xprop", {"-id", remoteWindow, "WM_CLIENT_MACHINE"}).find("elsewhere.example"), std::string::npos);

    launch(realPause);

    EXPECT_EQ(window->exitStatus(), 0);
    EXPECT_EQ(window->state(), (Strings{"ready", "closed"}));
    EXPECT_TRUE(forged.running());
    EXPECT_EQ(forged.state(), Strings{"ready"});
    EXPECT_TRUE(remote.running());
    EXPECT_EQ(remote.state(), Strings{"ready"});
}

TEST_F(WindowClosingTest, AWindowManagerIsAskedToCloseTheWindowAsAPagerWould)
{
    auto manager = start("wm", "manager");
    auto window = start("window", "window");
    auto windowless = start("idle", "windowless");
    launch(realPause);

    EXPECT_EQ(window->exitStatus(), 0);
    // One line for "ready" and one for a single close request. It stops the test before index 1 is
    // read.
    ASSERT_EQ(manager->state().size(), 2u);
    EXPECT_TRUE(manager->state()[1].starts_with("close ")) << manager->state()[1];
    // Source 2 is how a pager identifies itself in a close request to the window manager.
    EXPECT_TRUE(manager->state()[1].ends_with(" source 2")) << manager->state()[1];
    EXPECT_EQ(lines(readFile(folder / "launched")), (Strings{"ready", "closed"}));
    EXPECT_TRUE(windowless->running());
    EXPECT_EQ(windowless->state(), Strings{"ready"});
}

TEST_F(WindowClosingTest, AWindowThatStaysOpenHoldsTheLaunchABoundedTimeAndIsNeverEnded)
{
    auto window = start("stubborn", "window");
    int pauses = 0;
    // Sleeps only a millisecond, since the number of pauses is what counts here.
    launch([&] {
        ++pauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    // The launcher gives up after exactly 30 pauses and then starts the tool anyway.
    EXPECT_EQ(pauses, 30);
    EXPECT_TRUE(fs::exists(folder / "launched"));
    // Polled because the helper may write its refusal after the launch has already gone on.
    EXPECT_TRUE(eventually([&] { return window->saw("refused"); })) << ::testing::PrintToString(window->state());
    EXPECT_TRUE(window->running());
    EXPECT_FALSE(window->saw("closed"));
}

} // namespace
