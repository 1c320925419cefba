/*
 * Turns a shell command into a private, self-deleting script and starts the chosen terminal on it.
 * `open` finds the terminal, then the script folder, writes the script and hands the request to
 * the opener. On success the file is left for the script itself to remove; if the start throws,
 * `open` removes it. The static helpers only compose text, and the paths they insert are
 * shell-quoted.
 */
#include "app/launching/TerminalCommandLauncher.h"

#include "app/launching/ToolLauncher.h"
#include "app/platform/PrivateScriptFolder.h"
#include "app/platform/TerminalSpecs.h"
#include "app/ui/AppText.h"
#include "core/PathForm.h"
#include "core/Uuid.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

std::string launchErrorMessage(TerminalCommandLauncher::LaunchError::Kind kind, const std::string& name)
{
    using Kind = TerminalCommandLauncher::LaunchError::Kind;
    switch (kind) {
    case Kind::applicationNotFound:
        return appText("terminalApplicationMissing", {name})
            .toStdString();
    case Kind::commandFileCreationFailed:
        return appText("terminalCommandPreparationFailed", {name})
            .toStdString();
    }
    return {};
}

// Created exclusively with its final mode, never through a link; false leaves nothing behind.
bool writeScript(const std::string& path, const std::string& content)
{
    // O_EXCL makes an existing path an error, so the script cannot overwrite another file or land
    // in one that someone else has open.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return false;
    // The umask can strip bits from the mode given to `open`: 0700 under umask 0100 becomes 0600,
    // which could not be executed. Setting the mode on the descriptor restores it.
    bool written = ::fchmod(fd, 0700) == 0;
    std::size_t offset = 0;
    while (written && offset < content.size()) {
        ssize_t count = ::write(fd, content.data() + offset, content.size() - offset);
        // Interrupted before any byte was written, so the same range is tried again; a short write
        // instead advances `offset`.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            written = false;
            break;
        }
        offset += static_cast<std::size_t>(count);
    }
    // A delayed write error may first show up at close, so it also counts as failure and removes
    // the file.
    if (::close(fd) != 0) written = false;
    if (!written) ::unlink(path.c_str());
    return written;
}

} // namespace

// The base is initialised before the members, so the message is built from the name before the
// name is moved.
TerminalCommandLauncher::LaunchError::LaunchError(Kind kind, std::string terminalName)
    : std::runtime_error(launchErrorMessage(kind, terminalName)), kind_(kind), terminalName_(std::move(terminalName))
{
}

TerminalCommandLauncher::TerminalCommandLauncher(std::shared_ptr<ApplicationOpener> opener, ProcessEnvironment environment)
    : opener_(std::move(opener)), environment_(std::move(environment))
{
}

TerminalCommandLauncher TerminalCommandLauncher::live()
{
    return TerminalCommandLauncher(ApplicationOpener::live(), Subprocess::currentEnvironment());
}

std::string TerminalCommandLauncher::scriptContent(const std::string& scriptPath, const std::string& command)
{
    // Removal comes first because a command that uses `exec` replaces the shell, and lines after
    // it would not run.
    return "#!/bin/sh\nrm -f -- " + shellQuoted(scriptPath) + "\n" + command;
}

std::string TerminalCommandLauncher::folderShellCommand(const std::string& folder, const std::string& shell)
{
    return "cd -- " + shellQuoted(folder) + " && exec " + shellQuoted(shell) + " -l";
}

std::string TerminalCommandLauncher::worktreeShellCommand(const std::string& worktreePath, const TerminalSettings& settings,
                                                          const ProcessEnvironment& environment)
{
    const std::string folder = worktreePath.ends_with('/') ? worktreePath : worktreePath + "/";
    return folderShellCommand(folder, settings.resolvedShellPath(environment));
}

void TerminalCommandLauncher::open(const std::string& command, ChatTerminalApplication terminal) const
{
    const std::string name(displayName(terminal));
    // Checked before anything is written, so a missing terminal leaves no script behind.
    auto installed = installedTerminal(terminal, environment_);
    if (!installed) throw LaunchError(LaunchError::Kind::applicationNotFound, name);

    auto folder = privateScriptFolder(environment_);
    if (!folder) throw LaunchError(LaunchError::Kind::commandFileCreationFailed, name);
    const std::string path = appendingPath(*folder, scriptPrefix + Uuid::random().toString() + scriptSuffix);
    if (!writeScript(path, scriptContent(path, command))) {
        throw LaunchError(LaunchError::Kind::commandFileCreationFailed, name);
    }

    ApplicationLaunchRequest request;
    request.program = installed->program;
    request.arguments = installed->scriptArguments;
    // The script path goes last, after the arguments the terminal needs in order to run a script.
    request.arguments.push_back(path);
    request.environment = environment_;
    try {
        opener_->start(request);
    } catch (const ApplicationExitedError& exited) {
        ::unlink(path.c_str());
        // Why the terminal gave up is in its own words, as for a tool; without any it is named
        // as the user knows it, not by the program its entry starts it through.
        std::string message = ToolLauncher::failureMessage(exited.standardError(), exited.standardOutput());
        if (message.empty()) {
            message = appText("terminalExitedAtOnce", {name}).toStdString();
        }
        throw ApplicationExitedError(message, exited.standardOutput(), exited.standardError());
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
}

} // namespace tandril
