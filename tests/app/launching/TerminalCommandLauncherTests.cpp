/*
 * Checks how a command becomes a script file that a terminal program is started on, from choosing
 * the terminal to cleaning up after a failure. The fixture builds a sandbox of folders and an
 * environment pointing into it, and tests add fake terminals as shell programs or desktop entries.
 * Most launches go to a RecordingOpener, so the script stays on disk to be examined; two tests use
 * the live opener and wait for files that the started processes write. The last tests cover the
 * chat launchers, which build a resume command and pass it to the same terminal launcher.
 */
#include "app/launching/ClaudeChatLauncher.h"
#include "app/launching/CopilotChatLauncher.h"
#include "app/launching/TerminalCommandLauncher.h"
#include "app/platform/TerminalSpecs.h"
#include "app/launching/LaunchTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture for each test, so folders, environment and recorded requests are
// not shared. A test that needs other variables changes environment before it calls launcher().
class TerminalCommandLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder / "runtime");
        // The XDG rules want the runtime folder to be accessible to its owner only.
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        fs::create_directories(folder / "empty-bin");
        // Programs come from the sandbox only: a terminal installed on the machine running the
        // tests (x-terminal-emulator, say) must never be found before the test's own. The one
        // system program the command scripts run is linked in.
        fs::create_directories(folder / "tools");
        // Some systems keep rm only in /bin. Without this link the scripts could not delete
        // themselves, as the search path holds nothing but sandbox folders.
        fs::create_symlink(fs::exists("/usr/bin/rm") ? "/usr/bin/rm" : "/bin/rm", folder / "tools/rm");
        // The / operator binds tighter than +, so this joins two complete paths with a colon. The
        // bin and data folders do not exist yet; a test creates them by writing into them.
        environment = {{"PATH", folder / "bin" + ":" + folder / "tools"}, {"XDG_RUNTIME_DIR", folder / "runtime"},
                       {"XDG_DATA_HOME", folder / "data"}, {"XDG_DATA_DIRS", folder / "data-dirs"},
                       {"HOME", folder / "home"}};
    }

    TerminalCommandLauncher launcher(std::shared_ptr<ApplicationOpener> chosen = nullptr)
    {
        // The recording opener is shared with the fixture, so its requests can still be read after
        // a temporary launcher is gone.
        return TerminalCommandLauncher(chosen ? chosen : opener, environment);
    }
    std::vector<std::string> scripts(const std::string& in) const
    {
        std::vector<std::string> found;
        std::error_code error;
        // A folder that does not exist sets the error and gives an empty list, so an empty result
        // means either that no script is left or that the folder was never made.
        for (fs::directory_iterator it(in, error), end; !error && it != end; it.increment(error)) {
            found.push_back(it->path().string());
        }
        return found;
    }

    TemporaryFolder folder;
    ProcessEnvironment environment;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(TerminalCommandLauncherTest, ScriptRemovesItselfByItsQuotedPathThenRunsTheCommandAsGiven)
{
    // A single quote cannot be escaped inside single quotes, so the text closes them, adds the
    // quote within double quotes and opens them again: it's becomes 'it'"'"'s'.
    EXPECT_EQ(TerminalCommandLauncher::scriptContent("/tmp/it's a dir/x.command", "echo hi"),
              "#!/bin/sh\nrm -f -- '/tmp/it'\"'\"'s a dir/x.command'\necho hi");
    // The removal line ends with a newline even when the command is empty, and nothing is added
    // after a command.
    EXPECT_EQ(TerminalCommandLauncher::scriptContent("/r/x", ""), "#!/bin/sh\nrm -f -- '/r/x'\n");
    EXPECT_EQ(TerminalCommandLauncher::scriptContent("/r/x", "a\nb"), "#!/bin/sh\nrm -f -- '/r/x'\na\nb");
    // Because of the && the shell does not start when the folder cannot be entered, and exec lets
    // it replace the script's own process.
    EXPECT_EQ(TerminalCommandLauncher::folderShellCommand("/w/it's/", "/bin/bash"),
              "cd -- '/w/it'\"'\"'s/' && exec '/bin/bash' -l");
}

TEST_F(TerminalCommandLauncherTest, WritesAPrivateExecutableScriptAndStartsTheTerminalOnIt)
{
    const std::string xterm = folder.program("bin/xterm", "exit 0\n");
    auto terminal = launcher();
    // Opened twice to compare the script names. The recording opener runs nothing, so both files
    // are still there to be checked.
    terminal.open("echo one", ChatTerminalApplication::terminal);
    terminal.open("echo two", ChatTerminalApplication::terminal);

    ASSERT_EQ(opener->requests.size(), 2u);
    const auto& request = opener->requests.front();
    EXPECT_EQ(request.program, xterm);
    ASSERT_EQ(request.arguments.size(), 2u);
    EXPECT_EQ(request.arguments[0], "-e");
    const std::string script = request.arguments[1];
    EXPECT_NE(script, opener->requests.back().arguments[1]);
    EXPECT_EQ(fs::path(script).parent_path().string(), folder / "runtime/tandril");
    EXPECT_TRUE(fs::path(script).filename().string().starts_with("Tandril-Terminal-"));
    // Exactly 44 characters must follow the prefix, so a change in the naming shows up here even
    // if the prefix stays.
    EXPECT_EQ(fs::path(script).filename().string().size(), std::string("Tandril-Terminal-").size() + 36 + 8);
    // The script contains its own path, which differs on each launch, so the expected text is
    // built from the recorded path.
    EXPECT_EQ(readFile(script), TerminalCommandLauncher::scriptContent(script, "echo one"));
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "runtime/tandril").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TerminalCommandLauncherTest, TerminalChoiceFollowsTheTerminalVariableThenTheUsualPrograms)
{
    // The program expected to lose is created first, so the result cannot come from creation
    // order. The empty bodies do no harm, as these programs are looked up but not run.
    folder.program("bin/konsole", "");
    folder.program("bin/gnome-terminal", "");
    auto found = installedTerminal(ChatTerminalApplication::terminal, environment);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->program, folder / "bin/gnome-terminal");
    EXPECT_EQ(found->scriptArguments, std::vector<std::string>{"--"});

    // This program lies outside the search path and is named by its full path, yet it wins over
    // both terminals found there. Being unknown, it gets -e, where the previous one took --.
    environment["TERMINAL"] = folder.program("elsewhere/my-term", "");
    found = installedTerminal(ChatTerminalApplication::terminal, environment);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->program, folder / "elsewhere/my-term");
    EXPECT_EQ(found->scriptArguments, std::vector<std::string>{"-e"});

    // The TERMINAL variable set above must not answer for a terminal that was asked for by name.
    EXPECT_FALSE(installedTerminal(ChatTerminalApplication::iTerm2, environment));
    EXPECT_FALSE(installedTerminal(ChatTerminalApplication::ghostty, environment));
    // Found through its desktop entry when its program is not on the search path.
    const std::string ghostty = folder.program("opt/ghostty/bin/ghostty", "");
    folder.write("data/applications/com.mitchellh.ghostty.desktop",
                 "[Desktop Entry]\nType=Application\nName=Ghostty\nExec=" + ghostty + "\n");
    found = installedTerminal(ChatTerminalApplication::ghostty, environment);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->program, ghostty);
    EXPECT_EQ(found->desktopIdentifier, "com.mitchellh.ghostty.desktop");
}

TEST_F(TerminalCommandLauncherTest, ATerminalFoundThroughItsEntryStartsWithItsWholeExecLine)
{
    // A terminal installed as a sandboxed package: its entry starts it through the sandbox's
    // launcher, field codes and all.
    const std::string sandbox = folder.program("sandbox/flatpak", "exit 0\n");
    folder.write("data/applications/com.mitchellh.ghostty.desktop",
                 "[Desktop Entry]\nType=Application\nName=Ghostty\nIcon=com.mitchellh.ghostty\n"
                 "Exec=" + sandbox + " run --branch=stable --arch=x86_64 --command=ghostty com.mitchellh.ghostty %i %U\n");
    launcher().open("echo hi", ChatTerminalApplication::ghostty);
    ASSERT_EQ(opener->requests.size(), 1u);
    EXPECT_EQ(opener->requests[0].program, sandbox);
    auto arguments = opener->requests[0].arguments;
    ASSERT_FALSE(arguments.empty());
    // The script's name is different on every launch, so it is taken off before the fixed
    // arguments are compared.
    arguments.pop_back(); // the script
    // %i expands to two arguments, --icon and the entry's Icon value, while %U disappears because
    // there are no files to open. The -e goes after everything from the Exec line, directly before
    // the script.
    EXPECT_EQ(arguments, (std::vector<std::string>{"run", "--branch=stable", "--arch=x86_64", "--command=ghostty",
                                                   "com.mitchellh.ghostty", "--icon", "com.mitchellh.ghostty", "-e"}));

    // An entry whose TryExec is missing is not installed, whatever its Exec line says.
    folder.write("data/applications/com.mitchellh.ghostty.desktop",
                 "[Desktop Entry]\nType=Application\nName=Ghostty\nTryExec=" + (folder / "missing") + "\nExec=" + sandbox + "\n");
    // The entry was overwritten in place and its Exec program still exists, so only the missing
    // TryExec can be the reason for the refusal.
    EXPECT_FALSE(installedTerminal(ChatTerminalApplication::ghostty, environment));
}

TEST_F(TerminalCommandLauncherTest, ARealTerminalStartedThroughItsEntryRunsTheScriptOrSaysWhyItCouldNot)
{
    // The desktop's terminal entry starts it through env, as some installations do.
    const std::string log = folder / "terminal-ran";
    const std::string marker = folder / "script-ran";
    // The fake terminal logs LC_ALL and then its arguments, one per line. The empty loop leaves
    // the last argument in the variable last, and that argument, the script, is then executed.
    const std::string xterm = folder.program(
        "opt/xterm", "printf '%s\\n' \"$LC_ALL\" \"$@\" > '" + log + "'\nfor last; do :; done\nexec \"$last\"\n");
    folder.write("data/applications/debian-xterm.desktop",
                 "[Desktop Entry]\nType=Application\nName=XTerm\nExec=/usr/bin/env LC_ALL=C " + xterm +
                     " -class UXTerm %F\nCategories=System;TerminalEmulator;\n");
    auto terminal = TerminalCommandLauncher(ApplicationOpener::live(), environment);
    terminal.open("echo ran > '" + marker + "'", ChatTerminalApplication::terminal);
    // The terminal writes its log before it runs the script, so once the marker has its text the
    // log is complete too. Comparing the content, not mere existence, avoids reading a marker that
    // has been created but not yet filled.
    ASSERT_TRUE(eventually([&] { return lines(readFile(marker)) == std::vector<std::string>{"ran"}; }));
    const auto recorded = lines(readFile(log));
    // Five lines: the LC_ALL value, -class, UXTerm, -e and the script's path, which varies and is
    // left out of the comparison. %F added nothing.
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(recorded.begin(), recorded.end() - 1),
              (std::vector<std::string>{"C", "-class", "UXTerm", "-e"}));

    // One that cannot start says so in its own words, and its script goes.
    folder.program("opt/xterm", "echo 'xterm: Xt error: Can'\"'\"'t open display: :9\r' >&2\nexit 1\n");
    try {
        terminal.open("echo never", ChatTerminalApplication::terminal);
        FAIL() << "a terminal that ended at once was reported as opened";
    } catch (const ApplicationExitedError& error) {
        EXPECT_STREQ(error.what(), "xterm: Xt error: Can't open display: :9");
    }
    // Without any error output there are no words to pass on, so a general message is expected
    // instead.
    folder.program("opt/xterm", "exit 1\n");
    try {
        terminal.open("echo never", ChatTerminalApplication::terminal);
        FAIL() << "a terminal that ended at once was reported as opened";
    } catch (const ApplicationExitedError& error) {
        EXPECT_STREQ(error.what(), "Terminal closed as soon as it started.");
    }
    // The first script deleted itself. The other two were never run by their terminals, so the
    // failed launches must have removed them.
    EXPECT_TRUE(scripts(folder / "runtime/tandril").empty());
}

TEST_F(TerminalCommandLauncherTest, MissingTerminalFailsBeforeWritingAnything)
{
    // This folder exists but holds no programs, so the search itself works and finds nothing.
    environment["PATH"] = folder / "empty-bin";
    try {
        launcher().open("echo hi", ChatTerminalApplication::ghostty);
        FAIL() << "expected a launch error";
    } catch (const TerminalCommandLauncher::LaunchError& error) {
        EXPECT_EQ(error.kind(), TerminalCommandLauncher::LaunchError::Kind::applicationNotFound);
        EXPECT_EQ(error.terminalName(), "Ghostty");
        EXPECT_NE(std::string(error.what()).find("Ghostty"), std::string::npos);
    }
    EXPECT_TRUE(opener->requests.empty());
    EXPECT_TRUE(scripts(folder / "runtime/tandril").empty());
}

TEST_F(TerminalCommandLauncherTest, ScriptFolderThatCannotBeMadeIsAPreparationFailure)
{
    // With a terminal present the lookup succeeds, so the error can only come from making the
    // script.
    folder.program("bin/xterm", "");
    // No runtime folder, and a temporary folder that does not exist.
    environment.erase("XDG_RUNTIME_DIR");
    environment["TMPDIR"] = folder / "missing";
    try {
        launcher().open("echo hi", ChatTerminalApplication::terminal);
        FAIL() << "expected a launch error";
    } catch (const TerminalCommandLauncher::LaunchError& error) {
        EXPECT_EQ(error.kind(), TerminalCommandLauncher::LaunchError::Kind::commandFileCreationFailed);
    }
    EXPECT_TRUE(opener->requests.empty());
}

TEST_F(TerminalCommandLauncherTest, PlantedLinkInsteadOfTheRuntimeFolderIsNeverFollowed)
{
    folder.program("bin/xterm", "");
    fs::create_directories(folder / "planted");
    // The link sits exactly where the launcher would make its own folder, so a launcher that only
    // checked for existence would write through it.
    fs::create_symlink(folder / "planted", folder / "runtime/tandril");
    environment["TMPDIR"] = folder / "tmp";
    fs::create_directories(folder / "tmp");
    launcher().open("echo hi", ChatTerminalApplication::terminal);
    ASSERT_EQ(opener->requests.size(), 1u);
    EXPECT_TRUE(scripts(folder / "planted").empty());
    const std::string script = opener->requests.front().arguments.back();
    // The launch still goes ahead, with the script in a folder under TMPDIR instead.
    EXPECT_TRUE(script.starts_with(folder / "tmp/tandril-")) << script;
}

TEST_F(TerminalCommandLauncherTest, FailedStartDeletesTheScriptAndPassesTheErrorOnUnchanged)
{
    folder.program("bin/xterm", "");
    // The opener records the request before it throws, which is how the script's path is known
    // afterwards.
    opener->failure = "no display";
    try {
        launcher().open("echo hi", ChatTerminalApplication::terminal);
        FAIL() << "expected the opener's error";
    } catch (const TerminalCommandLauncher::LaunchError&) {
        // This handler has to stand before the one for std::runtime_error: if LaunchError derives
        // from that, the later handler would take it and hide the wrong type.
        FAIL() << "the opener's error must pass unchanged";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no display");
    }
    ASSERT_EQ(opener->requests.size(), 1u);
    EXPECT_FALSE(fs::exists(opener->requests.front().arguments.back()));
}

TEST_F(TerminalCommandLauncherTest, RealTerminalRunsTheScriptWhichRemovesItselfFirst)
{
    // A terminal of our own: runs "-e <script>" and is left running detached.
    folder.program("bin/xterm", "[ \"$1\" = -e ] || exit 9\nexec \"$2\"\n");
    const std::string marker = folder / "ran";
    auto terminal = TerminalCommandLauncher(ApplicationOpener::live(), environment);
    // $0 is the script's own path. The removal line runs before the command, so the file should be
    // gone by the time this looks for it, and "removed" is written.
    terminal.open("[ -e \"$0\" ] && echo still-there > '" + marker + "' || echo removed > '" + marker + "'\n" +
                      "printf '%s\\n' \"$PWD\" >> '" + marker + "'",
                  ChatTerminalApplication::terminal);
    // The second line is written last, so two lines mean that the command has finished; the folder
    // it names is not checked.
    ASSERT_TRUE(eventually([&] { return lines(readFile(marker)).size() == 2; }));
    EXPECT_EQ(lines(readFile(marker)).front(), "removed");
    EXPECT_TRUE(scripts(folder / "runtime/tandril").empty());
}

TEST_F(TerminalCommandLauncherTest, ChatResumeCommandsQuoteEveryOperand)
{
    // The program has a space and both the session and the folder have a quote, so an operand left
    // unquoted would break the command. One agent takes the session as a separate argument, the
    // other joined with an equals sign.
    EXPECT_EQ(ClaudeChatLauncher::resumeCommand("/bin/cl aude", "abc'1", "/w/it's"),
              "cd -- '/w/it'\"'\"'s' && exec '/bin/cl aude' --resume 'abc'\"'\"'1'");
    EXPECT_EQ(CopilotChatLauncher::resumeCommand("/bin/copilot", "s-1", "/w"),
              "cd -- '/w' && exec '/bin/copilot' --resume='s-1'");
}

TEST_F(TerminalCommandLauncherTest, ChatResumeFindsTheAgentInTheWorktreeOrReportsItMissing)
{
    folder.program("bin/xterm", "");
    std::vector<std::string> lookups;
    // Takes the place of the real program search: it logs the name and worktree of each lookup,
    // finds one agent and throws for the other.
    auto resolver = [&](const std::string& name, const std::string& worktree, const TerminalSettings&) -> std::string {
        lookups.push_back(name + "@" + worktree);
        if (name == "copilot") throw std::runtime_error("Could not find copilot on PATH.");
        return "/opt/bin/" + name;
    };
    TerminalSettings settings;
    ClaudeChatLauncher(launcher(), resolver).resume("session", "/w/tree", settings);
    ASSERT_EQ(opener->requests.size(), 1u);
    const std::string script = opener->requests.front().arguments.back();
    // Only the end is compared, since the start of the script contains its own changing path.
    EXPECT_TRUE(readFile(script).ends_with("\n" + ClaudeChatLauncher::resumeCommand("/opt/bin/claude", "session", "/w/tree")));

    try {
        CopilotChatLauncher(launcher(), resolver).resume("session", "/w/tree", settings);
        FAIL() << "expected the agent to be missing";
    } catch (const AgentChatLauncher::ProgramNotFound& error) {
        // The resolver's plain error has become a ProgramNotFound. Its text has the capitalised
        // name, while the resolver wrote it in lower case, so the launcher supplied it.
        EXPECT_NE(std::string(error.what()).find("Copilot"), std::string::npos);
    }
    EXPECT_EQ(lookups, (std::vector<std::string>{"claude@/w/tree", "copilot@/w/tree"}));
    // Still one request, from the first agent: the second failed before a terminal was started.
    EXPECT_EQ(opener->requests.size(), 1u);
}

} // namespace
