/*
 * Exercises launching a workspace tool from its argument text to the running process. Argument
 * text is split and filled with worktree values, then a program runs directly, on a
 * pseudo-terminal, or through the desktop entry that describes it. The fixture supplies a
 * temporary folder and fakes that record requests to open applications and close windows. Other
 * tests use the live opener, and the shell scripts they start leave arguments, process ids and
 * marks in files. Those processes run beside the test, so it polls for the files and releases or
 * kills what it started in a fixed order.
 */
#include "app/launching/ToolLauncher.h"
#include "app/platform/DesktopExec.h"
#include "app/platform/PseudoTerminalProcess.h"
#include "app/launching/LaunchTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using namespace tandril;
using namespace tandril::testing;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class ToolLauncherTest : public ::testing::Test {
protected:
    // The folder object exists before this runs, but the worktree directory inside it does not.
    // Programs are started with that directory as their working folder, so it has to be made
    // first.
    void SetUp() override
    {
        fs::create_directories(folder / "worktree");
        // Home and both desktop data locations point into the temporary folder, which keeps
        // desktop entries installed on the machine out of the results. A test that needs an entry
        // writes it under data/applications.
        processEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder / "home"},
                              {"XDG_DATA_HOME", folder / "data"}, {"XDG_DATA_DIRS", folder / "data-dirs"}};
    }

    // Each call builds a new launcher, but they all share the fixture's opener and closer.
    // Recorded requests therefore add up over several launches in one test, and a test has to
    // clear the log itself between steps.
    ToolLauncher launcher()
    {
        ToolLauncher::Services services;
        services.opener = opener;
        services.windowCloser = closer;
        // A pause takes no time here. It goes into the same log as the window requests, so one
        // comparison checks both the number of pauses and their place between the looks.
        services.pause = [this](std::chrono::milliseconds duration, std::stop_token) {
            closer->log.push_back("pause " + std::to_string(duration.count()));
        };
        // The extra variable marks this environment. A program that prints LOGIN_FOLDER shows that
        // it was started with the shell environment of its worktree and not with the plain process
        // environment.
        services.shellEnvironment = [this](const std::string& worktree, const TerminalSettings&) {
            ProcessEnvironment environment = processEnvironment;
            environment["LOGIN_FOLDER"] = worktree;
            return environment;
        };
        // The path is handed back as given, so tests of launchExecutable depend on no search of
        // the PATH.
        services.executablePath = [](const WorkspaceTool& tool, const std::string&, const TerminalSettings&) {
            return tool.executablePath;
        };
        services.processEnvironment = processEnvironment;
        return ToolLauncher(std::move(services));
    }

    // The bundle identifier stays unset, which matters because launchExecutable runs a tool that
    // has one on a terminal. Tests of that route set it afterwards.
    WorkspaceTool executableTool(const std::string& path, const std::string& arguments)
    {
        WorkspaceTool tool;
        tool.name = "Tool";
        tool.executablePath = path;
        tool.launchStyle = WorkspaceTool::LaunchStyle::executable;
        tool.arguments = arguments;
        return tool;
    }

    // A program that writes each argument on a line of `log`, then runs `then`.
    std::string recorder(const std::string& name, const std::string& then = "exit 0\n")
    {
        // Lines are appended, so whatever the following script text writes to the same file comes
        // after the arguments. Printing one argument per line shows where one ends and the next
        // begins, even when it contains spaces.
        return folder.program("bin/" + name, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (folder / "args") +
                                                 "'; done\n" + then);
    }

    // Members are initialised in the order they are declared, and the worktree below takes its
    // path from this one. Moving the folder further down would make that initialiser read an
    // object not yet constructed.
    TemporaryFolder folder;
    ProcessEnvironment processEnvironment;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<FakeWindowCloser> closer = std::make_shared<FakeWindowCloser>();
    // The branch name is also a shell command. If a launch ever passed it through a shell
    // unquoted, a file named pwned would appear.
    WorktreeSnapshot worktree{folder / "worktree", "x;touch pwned", std::nullopt, GitStatus{}, false};
};

// Running, not merely a zombie that nobody has reaped yet.
bool isRunning(pid_t pid)
{
    // The second field of the stat line is the program name in parentheses, and the name may
    // itself contain spaces or a closing parenthesis. Searching from the end finds the real end of
    // that field, and the state letter stands two characters later. For "12 (a) b) S 1" that gives
    // S. Text without a parenthesis, as from an empty read, counts as not running.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

TEST(ToolArgumentsTest, TokenizerGroupsByQuotesAndEscapes)
{
    // Quotes group without ending a token, so a"b c"d becomes the single token "ab cd". Outside
    // single quotes a backslash takes the next character literally, which is why a quoted \n gives
    // the letter n and no line break. Inside single quotes it is plain text. A backslash at the
    // very end is kept, and an unclosed quote runs to the end of the text.
    const std::vector<std::pair<std::string, Strings>> cases{
        {"a\"b c\"d", {"ab cd"}},
        {"\"a\\\"b\" 'c\\d'", {"a\"b", "c\\d"}},
        {"x \"\" y", {"x", "y"}},
        {"a\\ b c\\", {"a b", "c\\"}},
        {"\"\\n\"", {"n"}},
        {"  --flag\t{worktree}\n", {"--flag", "{worktree}"}},
        {"'it\"s' \"it's\"", {"it\"s", "it's"}},
        {"'unclosed rest", {"unclosed rest"}},
        {"é\\ ü a\u00a0b", {"é ü", "a", "b"}}, // a no-break space separates like any white space
        // Characters, not scalars: a quote or backslash with a combining mark is plain text, and
        // a blank with one still separates.
        {"x\"\u0301 y", {"x\"\u0301", "y"}},
        {"a\\\u0301 b", {"a\\\u0301", "b"}},
        {"a \u0301b", {"a", "b"}},
        {"\\\U0001F469\u200D\U0001F4BB x", {"\U0001F469\u200D\U0001F4BB", "x"}},
        {"bad\xff 'q\xc3'", {"bad\xff", "q\xc3"}}, // malformed bytes pass through
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ToolLauncher::tokenize(text), expected) << text;
}

TEST(ToolArgumentsTest, PlaceholdersAreFilledInOnePassInsideTheirTokens)
{
    WorkspaceTool tool;
    // Splitting comes before filling, so the space in "/w/my tree" does not break the --dir
    // argument in two. Filled values are not scanned again: the branch is literally "{repoName}"
    // and stays that way, as does "{worktree}" inside the repository name. An unknown name and a
    // brace that is never closed are left as written.
    tool.arguments = "--dir={worktree} \"{branch}\" {repoName}/{branch} {unknown} {worktree";
    WorktreeSnapshot worktree{"/w/my tree", "{repoName}", std::nullopt, GitStatus{}, false};
    EXPECT_EQ(ToolLauncher::expandedArguments(tool, worktree, "repo {worktree}"),
              (Strings{"--dir=/w/my tree", "{repoName}", "repo {worktree}/{repoName}", "{unknown}", "{worktree"}));
}

TEST(ToolArgumentsTest, FailureMessagePrefersVisibleStandardErrorAndDropsControlCharacters)
{
    // A carriage return before a line feed disappears, while tabs and line feeds stay. Only the
    // escape byte of the colour sequence is dropped, so its printable rest "[31m" remains in the
    // text.
    EXPECT_EQ(ToolLauncher::sanitizedOutput("a\r\n\tb\x1b[31mc\x07"), "a\n\tb[31mc");
    EXPECT_EQ(ToolLauncher::sanitizedOutput(""), "");
    // Standard error holding only white space does not count as a message, so standard output is
    // used, trimmed at both ends. When both have visible text, standard error wins, as the next
    // case shows.
    EXPECT_EQ(ToolLauncher::failureMessage("  \n", "  out\r\n"), "out");
    EXPECT_EQ(ToolLauncher::failureMessage("err\n", "out"), "err");
    EXPECT_EQ(ToolLauncher::failureMessage("", ""), "");
    // A blank message falls back to a fixed sentence, so the user does not get an error without
    // text.
    EXPECT_STREQ(ToolLaunchError::executableFailed(" \n").what(), "The tool exited without launching.");
    EXPECT_STREQ(ToolLaunchError::executableFailed(" bad\n").what(), "bad");
}

TEST_F(ToolLauncherTest, ExecutableGetsEachValueAsOnePlainArgumentInTheWorktree)
{
    // After the arguments the script adds its working folder and then LOGIN_FOLDER. The last two
    // expected lines are both the worktree path, but the first proves the working folder and the
    // second proves that the shell environment was used.
    const std::string program = recorder("tool", "pwd >> '" + (folder / "args") + "'\nprintf '%s\\n' \"$LOGIN_FOLDER\" >> '" +
                                                      (folder / "args") + "'\n");
    launcher().launchExecutable(executableTool(program, "--branch {branch} \"{worktree}\" {repoName}"), worktree,
                                "it's repo", {});
    EXPECT_EQ(lines(readFile(folder / "args")),
              (Strings{"--branch", "x;touch pwned", worktree.path, "it's repo", worktree.path, worktree.path}));
    // A shell that ran the branch text would create the file in its working folder. Both
    // candidates are checked: the worktree, and the folder the test itself runs in.
    EXPECT_FALSE(fs::exists(folder / "worktree/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ToolLauncherTest, FailingExecutableReportsItsOutput)
{
    struct Case {
        std::string body;
        std::string message;
    };
    // The bodies cover the choice of message: output alone, visible standard error ahead of
    // output, blank standard error passed over, and no output at all. A program that ends by a
    // signal without writing gets the same fallback sentence as one that exits with 1.
    const std::vector<Case> cases{
        {"echo 'only output\r'\nexit 1\n", "only output"},
        {"echo out\necho '  err  ' >&2\nexit 2\n", "err"},
        {"echo out\necho '   ' >&2\nexit 2\n", "out"},
        {"exit 1\n", "The tool exited without launching."},
        {"kill -TERM $$\n", "The tool exited without launching."},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string program = folder.program("bin/failing" + std::to_string(index++), c.body);
        try {
            launcher().launchExecutable(executableTool(program, ""), worktree, "repo", {});
            // Reaching this line means that nothing was thrown. It records the failure and lets
            // the loop go on to the remaining cases.
            ADD_FAILURE() << "expected a failure for " << c.body;
        } catch (const ToolLaunchError& error) {
            EXPECT_EQ(error.what(), c.message) << c.body;
        }
    }
}

TEST_F(ToolLauncherTest, AToolThatLeavesAHelperRunningHasLaunchedWhenItExits)
{
    // The helper keeps both output pipes open for as long as it runs.
    const std::string program =
        recorder("starter", "sleep 30 &\necho $! > '" + (folder / "helper") + "'\necho started\nexit 0\n");
    // Reading the pipes until they close would block for the helper's 30 seconds. By then the
    // helper would have ended too, and the check that it is still running would fail.
    launcher().launchExecutable(executableTool(program, ""), worktree, "repo", {});
    // The script writes the helper's id before it exits, and the launch returns only after that
    // exit, so the file can be read without polling.
    const pid_t helper = std::stoi(readFile(folder / "helper"));
    EXPECT_TRUE(isRunning(helper)); // the launch did not wait for it
    ::kill(helper, SIGKILL);

    // A failure is still read from what the program wrote before it exited.
    const std::string failing = folder.program("bin/failing-starter", "sleep 30 &\necho $! > '" + (folder / "helper") +
                                                                          "'\necho 'no display' >&2\nexit 1\n");
    // The helper again holds the pipes, but here the exit status is 1. The message must come from
    // what has already arrived, without waiting for the end of the output.
    try {
        launcher().launchExecutable(executableTool(failing, ""), worktree, "repo", {});
        ADD_FAILURE() << "expected a failure";
    } catch (const ToolLaunchError& error) {
        EXPECT_STREQ(error.what(), "no display");
    }
    ::kill(std::stoi(readFile(folder / "helper")), SIGKILL);
}

TEST_F(ToolLauncherTest, RelativeExecutablePathIsTheWorktreesOwnFile)
{
    // The script is created below the worktree, while the tool names it only as "scripts/open".
    // The launch works only if that path is taken from the worktree and not from the folder the
    // test runs in.
    folder.program("worktree/scripts/open", "echo here > '" + (folder / "args") + "'\n");
    launcher().launchExecutable(executableTool("scripts/open", ""), worktree, "repo", {});
    EXPECT_EQ(lines(readFile(folder / "args")), Strings{"here"});
}

TEST_F(ToolLauncherTest, ExecutableOfAnApplicationRunsOnATerminalWithItsRealStatus)
{
    struct Case {
        std::string body;
        std::optional<std::string> failure;
    };
    // The first body exits with 7 unless all three standard streams are terminals, and with 5 if
    // it can read a line. Success therefore needs a terminal whose input is already at its end, or
    // a program waiting for input would hang. The other two fail by status and by signal, and
    // their message comes from what they wrote to the terminal, including text sent to standard
    // error.
    const std::vector<Case> cases{
        {"[ -t 0 ] && [ -t 1 ] && [ -t 2 ] || exit 7\nread line || exit 0\nexit 5\n", std::nullopt},
        {"echo 'cannot open\r'\nexit 3\n", "cannot open"},
        {"echo before >&2\nkill -TERM $$\n", "before"},
    };
    int index = 0;
    for (const auto& c : cases) {
        WorkspaceTool tool = executableTool(folder.program("bin/app" + std::to_string(index++), c.body), "");
        // The identifier is what sends this launch to a terminal. Apart from it the tool is built
        // like those of the earlier tests.
        tool.bundleIdentifier = "org.example.App.desktop";
        try {
            launcher().launchExecutable(tool, worktree, "repo", {});
            EXPECT_FALSE(c.failure) << c.body;
        } catch (const ToolLaunchError& error) {
            // If a case expects success, its failure is empty and this comparison reports the
            // unexpected message.
            EXPECT_EQ(std::optional<std::string>(error.what()), c.failure) << c.body;
        }
    }
}

TEST_F(ToolLauncherTest, PseudoTerminalReportsExitCodesAndSignals)
{
    struct Case {
        std::string body;
        SubprocessResult::TerminationReason reason;
        int status;
    };
    // The reason tells how to read the status: an exit code after a normal exit, the signal number
    // after a kill. SIGKILL is 9, so the last case must not be taken for a program that exited
    // with 9.
    const std::vector<Case> cases{
        {"exit 0\n", SubprocessResult::TerminationReason::exit, 0},
        {"exit 3\n", SubprocessResult::TerminationReason::exit, 3},
        {"kill -KILL $$\n", SubprocessResult::TerminationReason::uncaughtSignal, 9},
    };
    int index = 0;
    for (const auto& c : cases) {
        SubprocessRequest request;
        request.executable = folder.program("bin/pty" + std::to_string(index++), "echo hello\n" + c.body);
        request.workingDirectory = folder.path;
        auto result = PseudoTerminalProcess::run(request);
        EXPECT_EQ(result.terminationReason, c.reason) << c.body;
        EXPECT_EQ(result.terminationStatus, c.status) << c.body;
        // The script writes a bare line feed. The terminal's output processing puts a carriage
        // return before it, and run returns the bytes without undoing that.
        EXPECT_EQ(result.standardOutput, "hello\r\n") << c.body;
    }
    SubprocessRequest bare;
    bare.executable = "sh"; // never looked up on PATH
    EXPECT_THROW(PseudoTerminalProcess::run(bare), SubprocessError);
}

TEST_F(ToolLauncherTest, PseudoTerminalDoesNotWaitForWhatTheProgramLeftRunning)
{
    SubprocessRequest request;
    request.executable = folder.program("bin/leaves", "sleep 30 &\necho started\nexit 0\n");
    // The limit lies below the helper's 30 seconds, so a run that waited for it would fail. It is
    // still wide enough for a slow machine.
    auto started = std::chrono::steady_clock::now();
    auto result = PseudoTerminalProcess::run(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(ToolLauncherTest, PseudoTerminalEndsWithItsProgramWhileALeftoverWriterKeepsWriting)
{
    // `setsid yes` writes to the terminal for ever from a session of its own: neither the
    // program's end nor a signal to its group stops it.
    struct Case {
        std::string then;
        bool cancel;
        int status;
    };
    // The third program would sleep for ten minutes and is ended only by the stop request. Its
    // status is never compared, because a cancelled run throws and gives no result.
    const std::vector<Case> cases{{"exit 4\n", false, 4}, {"exit 0\n", false, 0}, {"sleep 600\n", true, 0}};
    int index = 0;
    for (const auto& c : cases) {
        const std::string pidFile = folder / ("writer" + std::to_string(index));
        const std::string writing = folder / ("writing" + std::to_string(index));
        // The program ends only once the writer has written to the terminal.
        SubprocessRequest request;
        // The inner shell creates the marker only after its first echo, so the marker proves that
        // the terminal has been written to. A background job of a script is not a group leader, so
        // setsid does not fork, and exec keeps the process id as well. The id stored from $! is
        // therefore that of yes itself, and killing it stops the writing.
        request.executable = folder.program(
            "bin/writer" + std::to_string(index++),
            "setsid sh -c 'echo first; : > \"$0\"; exec yes' '" + writing + "' &\necho $! > '" + pidFile +
                "'\nwhile [ ! -e '" + writing + "' ]; do sleep 0.01; done\n" + c.then);
        // The writer never stops, so the output kept has to be bounded. The final size check
        // relies on this limit.
        request.standardOutput = SubprocessOutput::capture(ToolLauncher::captureLimit);
        std::stop_source stop;
        // The run needs its own thread, because the test must request the stop and time the end
        // from outside. The lambda refers to the request and the stop source, which are declared
        // earlier and so outlive the future, whose destructor waits for the run.
        auto run = std::async(std::launch::async, [&] { return PseudoTerminalProcess::run(request, stop.get_token()); });
        ASSERT_TRUE(eventually([&] { return !readFile(pidFile).empty(); }));
        const pid_t writer = static_cast<pid_t>(std::stol(readFile(pidFile)));
        // The process id has been read by now, so the writer can still be killed even though the
        // run is being cancelled.
        if (c.cancel) stop.request_stop();
        const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ::kill(writer, SIGKILL); // lets a run that hangs come back, so that the test can fail
        ASSERT_TRUE(ended) << c.then;
        if (c.cancel) {
            // Cancelling is reported as an exception, so a caller cannot take a stopped program
            // for one that finished.
            EXPECT_THROW(run.get(), SubprocessError);
            continue;
        }
        const auto result = run.get();
        EXPECT_EQ(result.terminationStatus, c.status) << c.then;
        EXPECT_LE(result.standardOutput.size(), ToolLauncher::captureLimit);
    }
}

TEST_F(ToolLauncherTest, ApplicationOpensTheFolderThroughItsDesktopEntryWithTheOtherArguments)
{
    // The quotes in Exec keep the program path with its space together, and %F marks where the
    // folder goes.
    const std::string entry = folder.write("data/applications/org.example.Editor.desktop",
                                           "[Desktop Entry]\nType=Application\nName=Editor\n"
                                           "Exec=\"/opt/my editor/bin/editor\" --reuse %F\n");
    WorkspaceTool tool;
    tool.name = "Editor";
    tool.executablePath = entry;
    tool.arguments = "{worktree} --branch={branch}";
    launcher().launchApplication(tool, worktree, "repo", {});
    ASSERT_EQ(opener->requests.size(), 1u);
    const auto& request = opener->requests.front();
    EXPECT_EQ(request.program, "/opt/my editor/bin/editor");
    // The worktree argument fills %F and is not repeated at the end. The other arguments follow
    // those of the entry, each as one value, so the blank in the branch name splits nothing.
    EXPECT_EQ(request.arguments, (Strings{"--reuse", worktree.path, "--branch=x;touch pwned"}));
    EXPECT_EQ(request.environment, processEnvironment);
    EXPECT_EQ(request.workingDirectory, worktree.path);

    // Any other file is the program itself; the worktree argument alone adds nothing.
    tool.executablePath = "/usr/bin/true";
    tool.arguments = "{worktree}";
    launcher().launchApplication(tool, worktree, "repo", {});
    EXPECT_EQ(opener->requests.back().program, "/usr/bin/true");
    EXPECT_EQ(opener->requests.back().arguments, Strings{worktree.path});

    // An opener that cannot start the program must reach the caller as an exception, or the launch
    // would look successful.
    opener->failure = "cannot start";
    EXPECT_THROW(launcher().launchApplication(tool, worktree, "repo", {}), std::runtime_error);
}

TEST_F(ToolLauncherTest, RealApplicationLaunchStartsOurOwnProgramDetached)
{
    // %U asks for URLs, so the recorded argument must be the file URL of the worktree and not its
    // plain path.
    const std::string program = recorder("editor");
    const std::string entry = folder.write("data/applications/org.example.Real.desktop",
                                           "[Desktop Entry]\nType=Application\nName=Real\nExec=" + program + " %U\n");
    WorkspaceTool tool;
    tool.executablePath = entry;
    tool.arguments = "{worktree}";
    ToolLauncher::Services services;
    services.opener = ApplicationOpener::live();
    services.processEnvironment = processEnvironment;
    ToolLauncher(services).launchApplication(tool, worktree, "repo", {});
    // The program is detached, so the launch may return before the script has written anything.
    // Reading the file at once would be a race.
    ASSERT_TRUE(eventually([&] { return !lines(readFile(folder / "args")).empty(); }));
    EXPECT_EQ(lines(readFile(folder / "args")), Strings{fileURL(worktree.path)});
}

TEST_F(ToolLauncherTest, AnApplicationStartsInTheWorktreeAndOneThatFailsAtOnceIsAFailure)
{
    // Each entry's program records its working folder and arguments, or fails at once.
    struct Case {
        std::string name;
        std::string exec;
        std::string categories;
        std::optional<Strings> recorded; // none: the program does not record
        std::optional<std::string> failure;
    };
    const std::string failingText = "xterm: Xt error: cannot open display: :9\r";
    // Without a file code the program gets no folder argument and learns the worktree only from
    // its working folder. An entry in the TerminalEmulator category gets none either, even though
    // it has %F, because a terminal would not treat a folder as something to open. The last three
    // end at once, and a silent end by status or by signal gives the fallback sentence.
    const std::vector<Case> cases{
        {"plain", "{program}", "Development;", Strings{"cwd " + worktree.path}, std::nullopt},
        {"files", "{program} --new %F", "Development;", Strings{"cwd " + worktree.path, "--new", worktree.path}, std::nullopt},
        {"terminal", "{program} %F", "System;TerminalEmulator;", Strings{"cwd " + worktree.path}, std::nullopt},
        {"fails", "{program}", "", std::nullopt, "xterm: Xt error: cannot open display: :9"},
        {"silent", "{program}", "", std::nullopt,
         ToolLaunchError::executableFailed("").what()},
        {"killed", "{program}", "", std::nullopt, ToolLaunchError::executableFailed("").what()},
    };
    for (const auto& c : cases) {
        const std::string log = folder / ("ran-" + c.name);
        // The first write replaces the log and the later ones append, so the working folder is
        // always the first line. The final sleep keeps the program alive, so that it is not one
        // that ended at once.
        std::string body = "printf 'cwd %s\\n' \"$PWD\" > '" + log + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                           "'; done\nexec /bin/sleep 5\n";
        if (c.name == "fails") body = "printf '%s\\n' '" + failingText + "' >&2\nexit 1\n";
        if (c.name == "silent") body = "exit 2\n";
        if (c.name == "killed") body = "kill -KILL $$\n";
        const std::string program = folder.program("bin/app-" + c.name, body);
        std::string exec = c.exec;
        // The placeholder is nine characters long and appears in each case. Without it find would
        // return npos and replace would throw.
        exec.replace(exec.find("{program}"), 9, program);
        WorkspaceTool tool;
        tool.name = c.name;
        tool.executablePath = folder.write("data/applications/org.example." + c.name + ".desktop",
                                           "[Desktop Entry]\nType=Application\nName=" + c.name + "\nExec=" + exec +
                                               "\nCategories=" + c.categories + "\n");
        tool.arguments = "{worktree}";
        ToolLauncher::Services services;
        services.opener = ApplicationOpener::live();
        services.processEnvironment = processEnvironment;
        try {
            ToolLauncher(services).launchApplication(tool, worktree, "repo", {});
            EXPECT_FALSE(c.failure) << c.name;
        } catch (const ToolLaunchError& error) {
            EXPECT_EQ(std::optional<std::string>(error.what()), c.failure) << c.name;
        }
        if (c.recorded) {
            // The log grows line by line, so waiting only for it to be non-empty could catch it
            // half written. The wait asks for enough lines, and the comparison after it also
            // catches one too many.
            ASSERT_TRUE(eventually([&] { return lines(readFile(log)).size() >= c.recorded->size(); })) << c.name;
            EXPECT_EQ(lines(readFile(log)), *c.recorded) << c.name;
        }
    }
}

TEST_F(ToolLauncherTest, TheSuggestedTerminalOpensInTheWorktreeAndWithoutADisplayIsAFailure)
{
    // The desktop's own entry for xterm, as the suggestions add it.
    WorkspaceTool tool;
    tool.name = "Terminal";
    tool.executablePath = folder.write("data/applications/debian-xterm.desktop",
                                       "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nTerminal=false\n"
                                       "Categories=System;TerminalEmulator;\n");
    tool.arguments = "{worktree}";
    tool.bundleIdentifier = "debian-xterm.desktop";
    ToolLauncher::Services services;
    services.opener = ApplicationOpener::live();

    // An xterm of our own on the PATH records how it was started.
    const std::string log = folder / "xterm-ran";
    // With no arguments the script writes just its working folder. The sleep is named by its full
    // path because the PATH will hold nothing but own-bin.
    folder.program("own-bin/xterm", "printf '%s\\n' \"$PWD\" \"$@\" > '" + log + "'\nexec /bin/sleep 5\n");
    services.processEnvironment = processEnvironment;
    services.processEnvironment["PATH"] = folder / "own-bin";
    ToolLauncher(services).launchApplication(tool, worktree, "repo", {});
    ASSERT_TRUE(eventually([&] { return !readFile(log).empty(); }));
    // A single line shows two things: xterm started in the worktree, and the folder was not passed
    // to it as an argument.
    EXPECT_EQ(lines(readFile(log)), Strings{worktree.path});

    // The real xterm without a display ends at once, and says why.
    if (!Subprocess::lookUpExecutable("xterm", {{"PATH", "/usr/bin:/bin"}})) GTEST_SKIP() << "xterm is not installed";
    services.processEnvironment = processEnvironment;
    services.processEnvironment.erase("DISPLAY");
    try {
        ToolLauncher(services).launchApplication(tool, worktree, "repo", {});
        ADD_FAILURE() << "xterm without a display was reported as opened";
    } catch (const ToolLaunchError& error) {
        // Only one word is looked for, because the rest of the sentence belongs to the installed
        // xterm.
        EXPECT_NE(std::string(error.what()).find("display"), std::string::npos) << error.what();
    }
}

TEST_F(ToolLauncherTest, AProgramThatRunsInATerminalOpensInTheChosenTerminalOrFails)
{
    // The system's own entry for vim, which runs in a terminal.
    WorkspaceTool tool;
    tool.name = "Vim";
    tool.executablePath = folder.write("data/applications/vim.desktop",
                                       "[Desktop Entry]\nName=Vim\nType=Application\nTryExec=vim\nExec=vim %F\n"
                                       "Terminal=true\nIcon=gvim\nCategories=Utility;TextEditor;\n");
    // The single quotes make "set title" one argument. It must still be one after passing through
    // the script that the terminal runs.
    tool.arguments = "{worktree} -c 'set title'";
    // Stand-ins on a search path of their own: vim records how it ran, the terminal runs its
    // execute form's script; the command scripts need rm, and a folder of our own.
    const std::string vimLog = folder / "vim-ran";
    const std::string terminalLog = folder / "terminal-ran";
    folder.program("own-bin/vim", "printf '%s\\n' \"$PWD\" \"$@\" > '" + vimLog + "'\n");
    const std::string terminal = "printf '%s\\n' \"$@\" > '" + terminalLog + "'\n[ \"$1\" = -e ] || exit 9\nexec \"$2\"\n";
    folder.program("own-bin/xterm", terminal);
    fs::create_symlink(fs::exists("/usr/bin/rm") ? "/usr/bin/rm" : "/bin/rm", folder / "own-bin/rm");
    fs::create_directories(folder / "runtime");
    // The desktop base directory rules ask for a runtime folder that only its owner can enter, so
    // the permissions do not depend on the umask.
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    ToolLauncher::Services services;
    services.opener = ApplicationOpener::live();
    services.windowCloser = closer;
    services.processEnvironment = processEnvironment;
    services.processEnvironment["PATH"] = folder / "own-bin";
    services.processEnvironment["XDG_RUNTIME_DIR"] = folder / "runtime";
    TerminalSettings settings;
    ToolLauncher(services).launch(tool, worktree, "repo", settings);
    ASSERT_TRUE(eventually([&] { return !readFile(vimLog).empty(); }));
    // The first line is vim's working folder. The second is the same path again, this time as the
    // argument that replaced %F.
    EXPECT_EQ(lines(readFile(vimLog)), (Strings{worktree.path, worktree.path, "-c", "set title"}));
    ASSERT_FALSE(readFile(terminalLog).empty()) << "vim ran without a terminal";
    EXPECT_EQ(lines(readFile(terminalLog)).front(), "-e");

    // A terminal that cannot open, or none at all: a failure that says why, and vim never runs.
    struct Case {
        ChatTerminalApplication terminal;
        std::string terminalBody;
        std::string message;
    };
    const std::vector<Case> cases{
        {ChatTerminalApplication::terminal, "echo 'xterm: Xt error: Can'\"'\"'t open display: :9' >&2\nexit 1\n",
         "xterm: Xt error: Can't open display: :9"},
        {ChatTerminalApplication::terminal, "exit 1\n", "Terminal closed as soon as it started."},
        {ChatTerminalApplication::ghostty, terminal,
         "Vim runs in a terminal, and Ghostty could not be found. Install it or choose another terminal in Settings."},
    };
    for (const auto& c : cases) {
        // The log of the successful launch would otherwise still be there, and the check that vim
        // did not run would fail for the wrong reason.
        fs::remove(vimLog);
        folder.program("own-bin/xterm", c.terminalBody);
        settings.chatTerminalApplication = c.terminal;
        try {
            ToolLauncher(services).launch(tool, worktree, "repo", settings);
            ADD_FAILURE() << "reported as opened: " << c.message;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_FALSE(fs::exists(vimLog)) << c.message;
        // A terminal that never ran its command script could not remove it either, so the launcher
        // has to clean up after a failure. The check throws if the folder itself is gone.
        EXPECT_TRUE(fs::is_empty(folder / "runtime/tandril")) << c.message;
    }

    // Its program missing is a failure before any terminal opens.
    fs::remove(folder / "own-bin/vim");
    // The log of the earlier launches must go, so that its absence below proves that no terminal
    // was started.
    fs::remove(terminalLog);
    folder.program("own-bin/xterm", terminal);
    // The last case left a terminal selected that cannot be found. A working one is restored, so
    // that the missing program is the only cause of failure left.
    settings.chatTerminalApplication = ChatTerminalApplication::terminal;
    EXPECT_THROW(ToolLauncher(services).launch(tool, worktree, "repo", settings), SubprocessError);
    EXPECT_FALSE(fs::exists(terminalLog));
}

TEST_F(ToolLauncherTest, AnApplicationThatEndsIsReapedWhileItsBackgroundChildHoldsItsOutput)
{
    // A launcher script that leaves a helper behind and ends once it has been told to, after
    // the launch was reported.
    const std::string script = folder.program(
        "bin/launcher", "sleep 30 &\necho $! > '" + (folder / "helper") + "'\necho $$ > '" + (folder / "pid") +
                            "'\nwhile [ ! -e '" + (folder / "go") + "' ]; do sleep 0.05; done\nexit 0\n");
    WorkspaceTool tool;
    tool.name = "Launcher";
    // The program is reached through env, which replaces itself with the script. The id the script
    // writes from $$ is therefore that of the process the opener started and has to reap.
    tool.executablePath = folder.write("data/applications/org.example.Launcher.desktop",
                                       "[Desktop Entry]\nType=Application\nName=Launcher\nExec=/usr/bin/env MODE=gui " +
                                           script + " --new-window %U\n");
    tool.arguments = "{worktree}";
    ToolLauncher::Services services;
    services.opener = ApplicationOpener::live();
    services.processEnvironment = processEnvironment;
    ToolLauncher(services).launch(tool, worktree, "repo", {});
    const pid_t program = std::stoi(readFile(folder / "pid"));
    const pid_t helper = std::stoi(readFile(folder / "helper"));
    // Up to here the script loops and cannot end. Its end is thus certain to come after the launch
    // was reported, when no caller is waiting for it any more.
    folder.write("go", "");
    // A zombie keeps its /proc entry until it is reaped.
    const bool reaped = eventually([&] { return !fs::exists("/proc/" + std::to_string(program)); });
    // The helper is checked before it is killed. It still held the output during the wait above,
    // so reaping cannot have depended on that output closing.
    EXPECT_TRUE(isRunning(helper));
    ::kill(helper, SIGKILL);
    EXPECT_TRUE(reaped) << "the program stayed a zombie while its helper ran";
}

TEST_F(ToolLauncherTest, WhatALauncherThatEndsAtOnceLeftBehindKeepsWritingToItsOutput)
{
    // A wrapper that starts the real application in the background and exits 0 at once. The
    // application writes to the output it shares with the wrapper only once the launch has been
    // reported (told so by "go"), and then leaves its mark.
    struct Case {
        const char* name;
        std::function<void(const std::string& program)> launch;
    };
    // The same behaviour is required when the opener is used directly and when a desktop entry
    // leads to it, so a difference between the two routes shows up under its own name.
    const std::vector<Case> cases{
        {"opener",
         [this](const std::string& program) {
             ApplicationOpener::live()->start({program, {worktree.path}, processEnvironment, worktree.path});
         }},
        {"desktop-entry",
         [this](const std::string& program) {
             WorkspaceTool tool;
             tool.name = "Wrapped";
             tool.executablePath = folder.write("data/applications/org.example.Wrapped.desktop",
                                                "[Desktop Entry]\nType=Application\nName=Wrapped\nExec=" + program +
                                                    " %F\n");
             tool.arguments = "{worktree}";
             ToolLauncher::Services services;
             services.opener = ApplicationOpener::live();
             services.processEnvironment = processEnvironment;
             ToolLauncher(services).launch(tool, worktree, "repo", {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = folder / c.name;
        fs::create_directories(run);
        // The background part waits for "go" at most 600 times 0.05 seconds, about 30 seconds, so
        // a failed test does not leave it looping for ever. The mark comes after both writes: if
        // the reading end were closed, the first echo would raise SIGPIPE and the mark would never
        // appear.
        const std::string program = folder.program(
            std::string("bin/wrapper-") + c.name,
            "(n=0; while [ ! -e '" + run + "/go' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
            " echo out; echo err >&2; touch '" + run + "/MARK') &\necho $$ > '" + run + "/pid'\nexit 0\n");
        c.launch(program);
        // This must follow the launch. Given earlier, the application could write while the
        // launcher was still reading, and the test would prove nothing.
        folder.write(std::string(c.name) + "/go", "");
        EXPECT_TRUE(eventually([&] { return fs::exists(run + "/MARK"); })) << "the application died writing its output";
        const pid_t wrapper = std::stoi(readFile(run + "/pid"));
        // Keeping the output readable must not keep the wrapper unreaped. Its /proc entry
        // disappears once its status has been collected.
        EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(wrapper)); })) << "left a zombie";
    }
}

TEST_F(ToolLauncherTest, AnApplicationThatFailsAtOnceLeavesNothingItStartedRunning)
{
    // The helper is started before the failure is reported, so the failed launch has a second
    // process to clean up. Its id is written before the exit and can be read as soon as the launch
    // has thrown.
    const std::string script = folder.program("bin/half-started", "sleep 30 &\necho $! > '" + (folder / "helper") +
                                                                   "'\necho 'cannot open display' >&2\nexit 1\n");
    WorkspaceTool tool;
    tool.name = "Half";
    tool.executablePath = script;
    ToolLauncher::Services services;
    services.opener = ApplicationOpener::live();
    services.processEnvironment = processEnvironment;
    try {
        ToolLauncher(services).launch(tool, worktree, "repo", {});
        ADD_FAILURE() << "a program that failed at once was reported as opened";
    } catch (const ToolLaunchError& error) {
        EXPECT_STREQ(error.what(), "cannot open display");
    }
    const pid_t helper = std::stoi(readFile(folder / "helper"));
    // The helper's own parent has ended, so another process has to reap it. The check accepts a
    // zombie as ended and does not depend on how soon that happens.
    const bool ended = eventually([&] { return !isRunning(helper); });
    ::kill(helper, SIGKILL);
    EXPECT_TRUE(ended) << "what the failed launch started was left running";
}

TEST_F(ToolLauncherTest, BundleIdentifierComesFromTheToolElseFromTheEntryAtItsPaths)
{
    // The identifier is the path below the applications folder with each slash turned into a dash,
    // so vendor/app.desktop becomes vendor-app.desktop.
    const std::string entry = folder.write("data/applications/vendor/app.desktop",
                                           "[Desktop Entry]\nType=Application\nName=App\nExec=app\n");
    WorkspaceTool tool;
    tool.executablePath = entry;
    tool.bundleIdentifier = "";
    EXPECT_EQ(launcher().bundleIdentifier(tool), "vendor-app.desktop");
    tool.hostApplicationPath = "";
    EXPECT_EQ(launcher().bundleIdentifier(tool), std::nullopt);
    // The executable is now an ordinary program, so the identifier can only come from the entry at
    // the host path.
    tool.hostApplicationPath = entry;
    tool.executablePath = "/usr/bin/true";
    EXPECT_EQ(launcher().bundleIdentifier(tool), "vendor-app.desktop");
    // An identifier set on the tool comes first, even though the host path still leads to an entry
    // with another one.
    tool.bundleIdentifier = "own.desktop";
    EXPECT_EQ(launcher().bundleIdentifier(tool), "own.desktop");
    tool = WorkspaceTool{};
    tool.executablePath = "/usr/bin/true";
    EXPECT_EQ(launcher().bundleIdentifier(tool), std::nullopt);
}

TEST_F(ToolLauncherTest, ClosingWindowsAsksThemAndWaitsABoundedTimeForThem)
{
    WorkspaceTool tool;
    tool.bundleIdentifier = "app.desktop";

    // Not running: nothing is asked.
    launcher().closeWindows(tool);
    EXPECT_EQ(closer->log, Strings{"running app.desktop"});

    // The windows close on request: the launch goes on as soon as they are gone.
    closer->log.clear();
    // The fake keeps its settings from one step to the next, and the steps below build on this.
    // Only the log is cleared between them.
    closer->running = true;
    // Two looks find the window open and the third finds it gone, so there are two pauses between
    // three looks and none after the last.
    closer->openLooks = 2;
    launcher().closeWindows(tool);
    EXPECT_EQ(closer->log, (Strings{"running app.desktop", "close", "windows of 1", "pause 100", "windows of 1",
                                    "pause 100", "windows of 1"}));

    // No window could be asked (none, or none this desktop reaches): nothing to wait for.
    closer->log.clear();
    // The program is running but no window took the request. The windows are not looked at even
    // once, so a desktop without this ability does not delay the launch.
    closer->windowsAsked = 0;
    closer->openLooks = -1;
    launcher().closeWindows(tool);
    EXPECT_EQ(closer->log, (Strings{"running app.desktop", "close"}));

    // A window that stays open (it asks to save) holds the launch for 30 pauses, never more.
    closer->log.clear();
    // The -1 from the step before still applies and keeps the window open at every look.
    closer->windowsAsked = 1;
    launcher().closeWindows(tool);
    // Thirty pauses of 100 milliseconds hold a launch for about three seconds at most. The last
    // entry is a pause, so there is no further look once the time is used up.
    EXPECT_EQ(std::count(closer->log.begin(), closer->log.end(), "pause 100"), 30);
    EXPECT_EQ(closer->log.back(), "pause 100");

    // Without any identifier nothing is looked at.
    closer->log.clear();
    launcher().closeWindows(WorkspaceTool{});
    EXPECT_TRUE(closer->log.empty());
}

TEST_F(ToolLauncherTest, LaunchClosesWindowsOnlyWhenTheToolAsks)
{
    WorkspaceTool tool;
    tool.executablePath = "/usr/bin/true";
    tool.bundleIdentifier = "app.desktop";
    launcher().launch(tool, worktree, "repo", {});
    // An empty log means the closer was not even asked whether the application is running.
    EXPECT_TRUE(closer->log.empty());
    tool.closeWindowsBeforeLaunch = true;
    launcher().launch(tool, worktree, "repo", {});
    // The fake reports the application as not running, so the question is the only entry. Both
    // launches reach the opener, which shows that the check does not hold up the second one.
    EXPECT_EQ(closer->log, Strings{"running app.desktop"});
    EXPECT_EQ(opener->requests.size(), 2u);
}

TEST(DesktopExecTest, FieldCodesExpandIntoSeparateArguments)
{
    DesktopApplication application;
    application.name = "My App";
    application.path = "/apps/my.desktop";
    application.icon = "my-icon";
    struct Case {
        std::string exec;
        Strings expected;
    };
    // A code inside an argument is replaced in place, so --file=%f stays one argument despite the
    // blank in the path, while %u encodes that blank as %20. %i becomes two arguments, the option
    // and the icon name. %c and %k give the name and the entry's path, %% gives a percent sign,
    // and %d disappears without leaving an argument. In double quotes the backslashes before a
    // quote or a dollar sign are removed.
    const std::vector<Case> cases{
        {"app %F", {"app", "/w/a b"}},
        {"app --file=%f", {"app", "--file=/w/a b"}},
        {"app %u", {"app", "file:///w/a%20b"}},
        {"app", {"app"}}, // no file code: no file either
        {"\"/opt/A p/app\" %i --name %c %k 100%% %d", {"/opt/A p/app", "--icon", "my-icon", "--name", "My App", "/apps/my.desktop", "100%"}},
        {"sh -c \"echo \\\"\\$1\\\"\" %f", {"sh", "-c", "echo \"$1\"", "/w/a b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        application.exec = c.exec;
        // Name, path and icon stay the same for all cases and only the Exec text changes, so a
        // difference in the result comes from that text alone.
        EXPECT_EQ(desktopExecArguments(application, {"/w/a b"}), c.expected) << c.exec;
    }
}

} // namespace
