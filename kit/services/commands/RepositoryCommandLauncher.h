#pragma once

#include "core/Repository.h"
#include "core/TerminalSettings.h"
#include "core/RepositoryCommand.h"
#include "core/RunnableCommand.h"
#include "core/ToolLaunchResult.h"
#include "core/WorktreeSnapshot.h"
#include "services/commands/CommandPlaceholders.h"
#include "services/commands/RepositoryCommandOutput.h"
#include "platform/Subprocess.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tandril {

class UserShellEnvironment;

struct RepositoryCommandExecutionResult {
    bool succeeded = false;
    std::string standardOutputTail; // the last 65,536 bytes, trimmed at both ends
    std::string standardErrorTail;

    friend bool operator==(const RepositoryCommandExecutionResult&, const RepositoryCommandExecutionResult&) = default;
};

// Runs a user's command line in a worktree through the user's shell, streaming its output in
// line-sized pieces and reporting the outcome with the last part of each stream. Holds no state
// besides its environment source; one value may run any number of commands at once.
class RepositoryCommandLauncher {
public:
    // The complete environment of a process started in a folder; never fails.
    using EnvironmentFunction = std::function<ProcessEnvironment(const std::string& folder)>;

    static constexpr const char* shellFlag = "-c";
    static constexpr std::size_t tailSize = 65536;
    static constexpr std::chrono::milliseconds teardownGrace{1000};

    explicit RepositoryCommandLauncher(EnvironmentFunction environment);
    // Commands get the login-shell environment of their worktree under a copy of these
    // settings; `shellEnvironment` must outlive the launcher (the shared one does).
    RepositoryCommandLauncher(const TerminalSettings& settings, UserShellEnvironment& shellEnvironment);

    // The command text with its placeholders filled (values shell-quoted) and trimmed; empty
    // means there is nothing to run.
    static std::string preparedCommand(std::string_view command, const CommandPlaceholderValues& values);

    // Prepares the text and runs it in `worktreePath`. Fails with RepositoryCommandError
    // ("Command is empty.") for an empty command, starting nothing, and passes on the process
    // library's errors (launch, read, cancellation through `stopToken`). A non-zero status or a
    // signal is reported through `succeeded`.
    RepositoryCommandExecutionResult run(std::string_view command, const CommandPlaceholderValues& values,
                                         const std::string& worktreePath,
                                         const RepositoryCommandOutputHandler& onOutput,
                                         std::stop_token stopToken = {}) const;

    // Runs a saved command or a discovered task in a worktree: fills "{worktree}", "{branch}"
    // and "{repoName}" from the snapshot and the repository, and brackets the run with the
    // repository's security-scoped access. Fails as the text form above.
    RepositoryCommandExecutionResult run(const RunnableCommand& command, const Repository& repository,
                                         const WorktreeSnapshot& worktree,
                                         const RepositoryCommandOutputHandler& onOutput,
                                         std::stop_token stopToken = {}) const;
    RepositoryCommandExecutionResult run(const RepositoryCommand& command, const Repository& repository,
                                         const WorktreeSnapshot& worktree,
                                         const RepositoryCommandOutputHandler& onOutput,
                                         std::stop_token stopToken = {}) const;

    // The same run reported for a run card; never fails. Success shows the output's tail (or
    // "Ran <name>"); failure shows the error, or the error tail, or the output tail.
    ToolLaunchResult launch(const RunnableCommand& command, const Repository& repository,
                            const WorktreeSnapshot& worktree, const RepositoryCommandOutputHandler& onOutput,
                            std::stop_token stopToken = {}) const;
    ToolLaunchResult launch(const RepositoryCommand& command, const Repository& repository,
                            const WorktreeSnapshot& worktree, const RepositoryCommandOutputHandler& onOutput,
                            std::stop_token stopToken = {}) const;

    // Runs an already prepared, non-empty text.
    RepositoryCommandExecutionResult execute(const std::string& preparedText, const std::string& worktreePath,
                                             const RepositoryCommandOutputHandler& onOutput,
                                             std::stop_token stopToken = {}) const;

    EnvironmentFunction environment;
};

// The localized message of a command that is empty after its placeholders were filled.
std::string commandEmptyMessage();

} // namespace tandril
