#pragma once

// Runs one shell command line in the terminal application chosen in the terminal settings:
// writes a small command script that first deletes itself and then runs the command, and
// starts the terminal on it. Holds no state between calls; each call writes one new script.
// Blocking (it writes a file and starts a program): call it off the main thread.

#include "app/platform/ApplicationOpener.h"
#include "core/TerminalApplication.h"
#include "core/TerminalSettings.h"
#include "platform/Subprocess.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tandril {

class TerminalCommandLauncher {
public:
    class LaunchError : public std::runtime_error {
    public:
        enum class Kind {
            applicationNotFound,      // the terminal is not installed
            commandFileCreationFailed // the command script could not be written
        };
        LaunchError(Kind kind, std::string terminalName);
        Kind kind() const { return kind_; }
        const std::string& terminalName() const { return terminalName_; }

    private:
        Kind kind_;
        std::string terminalName_;
    };

    static constexpr const char* scriptPrefix = "Tandril-Terminal-";
    static constexpr const char* scriptSuffix = ".command";

    // `environment` is what the terminal is started with and where terminals, the script
    // folder and the desktop's entries are found.
    TerminalCommandLauncher(std::shared_ptr<ApplicationOpener> opener, ProcessEnvironment environment);
    // The desktop's opener and our own environment.
    static TerminalCommandLauncher live();

    // Throws LaunchError, or the opener's error after deleting the script; a terminal that
    // ends at once gives an ApplicationExitedError that reads as its own output.
    void open(const std::string& command, ChatTerminalApplication terminal) const;

    // "#!/bin/sh", the line that removes the script (its path quoted), then the command as
    // given, with nothing appended.
    static std::string scriptContent(const std::string& scriptPath, const std::string& command);

    // Changes into a folder and replaces itself with a login shell of `shell`.
    static std::string folderShellCommand(const std::string& folder, const std::string& shell);
    // Opens a worktree: into its folder (in the folder form, ending in "/"), then the shell the
    // settings resolve to under `environment` (TerminalSettings::resolvedShellPath) as a login
    // shell. May read the password database.
    static std::string worktreeShellCommand(const std::string& worktreePath, const TerminalSettings& settings,
                                            const ProcessEnvironment& environment);

private:
    std::shared_ptr<ApplicationOpener> opener_;
    ProcessEnvironment environment_;
};

} // namespace tandril
