/*
 * Drives the window's action for opening a worktree in a terminal and inspects the command it
 * would send. A recorder takes the terminal's place, so no terminal opens. One test also runs the
 * recorded command through /bin/sh to show that the text works, not only that it matches.
 */
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/launching/LaunchTestSupport.h"
#include "core/PathForm.h"
#include "platform/Subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace tandril {
namespace {

using testing::pumpUntil;

// The window's "open in terminal" action, with the terminal replaced by a recorder.
struct WorktreeTerminalCommand : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    std::vector<std::string> commands;
    std::string worktreePath;

    std::string openInTerminal(const std::string& shellPath)
    {
        // The shell is stored before the view is made, so the view never sees an earlier choice.
        values.preferences->withLock([&](std::any& value) {
            std::any_cast<WorkspacePreferences&>(value).terminalSettings.shellPath = shellPath;
        });
        auto environment = values.environment(services());
        environment.openTerminal = [this](const std::string& command, ChatTerminalApplication) { commands.push_back(command); };
        auto view = makeView(std::move(environment));
        EXPECT_TRUE(waitForLoad(*view));
        auto repository = resolved(main);
        values.storeRepositories({repository});
        // Worktrees load in the background. Reading them before they arrive would throw at the
        // lookup below.
        EXPECT_TRUE(pumpUntil([&] { return view->model().worktreesByRepositoryID().contains(repository.id); }));
        worktreePath = view->model().worktreesByRepositoryID().at(repository.id).front().path;
        values.select(repository.id, worktreePath);
        // The selection reaches the actions later as well, so the action is not triggered until
        // they report one.
        EXPECT_TRUE(pumpUntil([&] { return view->commandActions().hasSelection; }));
        // Commands add up over calls, so a new one is recognised by growth of the list.
        const std::size_t before = commands.size();
        view->commandActions().openWorktreeInTerminal();
        EXPECT_TRUE(pumpUntil([&] { return commands.size() > before; }));
        // If nothing was recorded in time the answer is empty, since back() on an empty list is
        // undefined.
        return commands.empty() ? std::string() : commands.back();
    }

    // Runs the command as the terminal's script would, without SHELL.
    SubprocessResult run(const std::string& command)
    {
        SubprocessRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"-c", command};
        request.environment = {{"PATH", "/usr/bin:/bin"}};
        return Subprocess::run(request);
    }
};

TEST_F(WorktreeTerminalCommand, EntersTheFolderFormAndStartsTheChosenShellAsALoginShell)
{
    const testing::TemporaryFolder folder;
    // The space in the name makes the command fail unless it is quoted. The script writes its
    // folder first and then appends each argument on a line of its own.
    const std::string shell = folder.program("my shell", "pwd > '" + folder / "ran" + "'\nprintf '%s\\n' \"$@\" >> '" +
                                                               folder / "ran" + "'\n");
    const std::string command = openInTerminal(shell);
    const std::string& path = worktreePath;
    // The expected command adds one slash itself, so the path must not already end in one.
    ASSERT_FALSE(path.ends_with('/'));
    EXPECT_EQ(command, "cd -- '" + path + "/' && exec '" + shell + "' -l");
    // It runs where zsh is absent and SHELL unset: in the worktree, with the login flag.
    EXPECT_TRUE(run(command).succeeded());
    EXPECT_EQ(testing::lines(testing::readFile(folder / "ran")), (std::vector<std::string>{path, "-l"}));
}

TEST_F(WorktreeTerminalCommand, WithoutAChosenShellOrSHELLTheAccountsLoginShellRuns)
{
    const char* saved = std::getenv("SHELL");
    // Copied before the variable is removed, because the pointer from getenv may not stay valid
    // after that.
    const std::optional<std::string> shellVariable = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("SHELL");
    // A shell path of blanks counts as no choice.
    const std::string command = openInTerminal("  ");
    // Restored before the checks, so later tests find SHELL as it was even if one fails.
    if (shellVariable) ::setenv("SHELL", shellVariable->c_str(), 1);

    const passwd* account = ::getpwuid(::getuid());
    // A missing account or an empty shell field falls back to /bin/sh.
    const std::string loginShell = account && account->pw_shell && *account->pw_shell ? account->pw_shell : "/bin/sh";
    EXPECT_EQ(command, "cd -- '" + worktreePath + "/' && exec " + shellQuoted(loginShell) + " -l");
}

} // namespace
} // namespace tandril
