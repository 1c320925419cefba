#pragma once

// Launches one configured tool for one worktree: an application is asked to open the worktree
// folder; an executable runs in the folder under the user's shell environment and must exit
// successfully. When the tool asks for it, the application's windows are closed first.
// Holds no state between calls. Every operation that starts, waits or reads is blocking: run
// it off the main thread.

#include "app/platform/ApplicationOpener.h"
#include "app/platform/WindowCloser.h"
#include "core/TerminalSettings.h"
#include "core/WorkspaceTool.h"
#include "core/WorktreeSnapshot.h"
#include "platform/Subprocess.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// An executable tool that did not exit successfully. what() is its output's message, or the
// "exited without launching" text when it wrote nothing visible.
class ToolLaunchError : public std::runtime_error {
public:
    static ToolLaunchError executableFailed(std::string message);
    // The message as taken from the output; may be empty.
    const std::string& payload() const { return payload_; }

private:
    ToolLaunchError(std::string payload, const std::string& description);
    std::string payload_;
};

class ToolLauncher {
public:
    static constexpr std::size_t captureLimit = 0x100000;
    static constexpr std::chrono::milliseconds terminationPause{100};
    static constexpr int terminationPauseCount = 30;

    struct Services {
        std::shared_ptr<ApplicationOpener> opener;
        std::shared_ptr<WindowCloser> windowCloser;
        // Waits the given time, or less when the token is stopped.
        std::function<void(std::chrono::milliseconds, std::stop_token)> pause;
        // The login-shell environment of a folder under terminal settings.
        std::function<ProcessEnvironment(const std::string& folder, const TerminalSettings& settings)> shellEnvironment;
        // The program an executable tool runs (ToolDiscoveryService::executablePath).
        std::function<std::string(const WorkspaceTool& tool, const std::string& folder, const TerminalSettings& settings)>
            executablePath;
        // Our own environment: applications are started with it, desktop entries found by it.
        ProcessEnvironment processEnvironment;
    };

    explicit ToolLauncher(Services services);
    // The desktop, the shared login-shell environment, a real clock.
    static ToolLauncher live();

    // What the activity model does for one launch: close the windows when the tool asks for
    // it, then open or run the tool. Throws what the two launch operations throw.
    void launch(const WorkspaceTool& tool, const WorktreeSnapshot& worktree, const std::string& repositoryName,
                const TerminalSettings& settings, std::stop_token stopToken = {}) const;

    // Opens the worktree folder with the application at the tool's path, started in that
    // folder; launch arguments other than the folder itself follow. A program whose entry
    // says it runs in a terminal opens in the terminal the settings choose, or fails when that
    // is not installed. An application (or terminal) that fails at once throws ToolLaunchError
    // with its output's message; otherwise the opener's and the terminal launcher's errors.
    void launchApplication(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                           const std::string& repositoryName, const TerminalSettings& settings) const;
    // Runs the tool's program with the expanded arguments in the worktree, on a terminal of its
    // own when it belongs to an application, and returns when the program itself exits (helpers
    // it leaves running are not waited for). Throws ToolLaunchError, the resolution's errors
    // and the process library's errors.
    void launchExecutable(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                          const std::string& repositoryName, const TerminalSettings& settings,
                          std::stop_token stopToken = {}) const;

    // Asks the application's windows to close, as their close buttons would, and waits for
    // them a bounded time. Never fails, and never sends a process a signal: a window that asks
    // to save, or one this desktop gives no way to reach, stays open and the launch goes on.
    void closeWindows(const WorkspaceTool& tool, std::stop_token stopToken = {}) const;
    // Returns when the processes have no window open any more (closed, or the process ended),
    // or after 30 pauses of 0.1 s.
    void waitForWindowsToClose(const std::vector<RunningProcess>& processes, std::stop_token stopToken = {}) const;

    // The tool's desktop-file id: its own when not empty, else the entry at its host
    // application path (when present, even empty), else at its executable path.
    std::optional<std::string> bundleIdentifier(const WorkspaceTool& tool) const;

    // A shell-like split over user-perceived characters: quotes and backslashes group and
    // escape; never an empty argument.
    static std::vector<std::string> tokenize(std::string_view text);
    // The tokens with "{worktree}", "{branch}" and "{repoName}" filled in one pass: a value is
    // never read again for placeholders.
    static std::vector<std::string> expandedArguments(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                                                      const std::string& repositoryName);
    // Control characters other than tab and line feed removed.
    static std::string sanitizedOutput(std::string_view text);
    // Standard error, else standard output, each cleaned and trimmed; empty when both are.
    static std::string failureMessage(const std::string& standardError, const std::string& standardOutput);

private:
    void openInTerminal(const WorkspaceTool& tool, const ApplicationLaunchRequest& request,
                        ChatTerminalApplication terminal) const;

    Services services_;
};

} // namespace tandril
