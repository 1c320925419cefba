/*
 * Turns a command template into a shell run and its outcome. The text is expanded and trimmed, an
 * empty result is turned away, and execute then builds the environment, starts the shell and feeds
 * each output stream through its own reader. The run forms let errors pass to the caller, while
 * the launch forms fold them into a result with a message to show. Work on a repository is done
 * while a SecurityScopedAccess object is alive. The environment function is the one member these
 * steps share.
 */
#include "services/commands/RepositoryCommandLauncher.h"

#include "core/UnicodeText.h"
#include "services/commands/CommandOutputReader.h"
#include "services/commands/RepositoryCommandError.h"
#include "services/commands/ShellProgram.h"
#include "services/ServiceMessages.h"
#include "services/UserShellEnvironment.h"

#include <utility>

namespace tandril {
namespace {

std::string trimmedText(std::string_view text)
{
    return trimmingWhitespaceAndNewlines(text);
}

} // namespace

std::string commandEmptyMessage()
{
    return ServiceMessages::commandEmpty();
}

RepositoryCommandLauncher::RepositoryCommandLauncher(EnvironmentFunction environmentFunction)
    : environment(std::move(environmentFunction))
{
}

// The lambda copies the settings, so later changes to the caller's object do not reach this
// launcher, but it keeps only a pointer to shellEnvironment.
RepositoryCommandLauncher::RepositoryCommandLauncher(const TerminalSettings& settings,
                                                     UserShellEnvironment& shellEnvironment)
    : environment([settings, shell = &shellEnvironment](const std::string& folder) {
          return shell->environment(folder, settings);
      })
{
}

std::string RepositoryCommandLauncher::preparedCommand(std::string_view command, const CommandPlaceholderValues& values)
{
    // Filling comes before trimming, so the callers' test for emptiness judges the final text and
    // not the template. A template of blanks and newlines ends up empty.
    return trimmedText(expandCommandPlaceholders(command, values));
}

RepositoryCommandExecutionResult RepositoryCommandLauncher::run(std::string_view command,
                                                                const CommandPlaceholderValues& values,
                                                                const std::string& worktreePath,
                                                                const RepositoryCommandOutputHandler& onOutput,
                                                                std::stop_token stopToken) const
{
    std::string prepared = preparedCommand(command, values);
    // Tested before execute, so an empty command neither asks for an environment nor starts a
    // shell.
    if (prepared.empty()) throw RepositoryCommandError::commandFailed(commandEmptyMessage());
    return execute(prepared, worktreePath, onOutput, std::move(stopToken));
}

namespace {

CommandPlaceholderValues placeholderValues(const Repository& repository, const WorktreeSnapshot& worktree)
{
    // The values are matched by position to worktree, branch and repoName. Reordering the struct's
    // fields could still compile and put a branch name where the path belongs, so change both
    // together.
    return CommandPlaceholderValues{worktree.path, worktree.branch, repository.name};
}

} // namespace

RepositoryCommandExecutionResult RepositoryCommandLauncher::run(const RunnableCommand& command,
                                                                const Repository& repository,
                                                                const WorktreeSnapshot& worktree,
                                                                const RepositoryCommandOutputHandler& onOutput,
                                                                std::stop_token stopToken) const
{
    std::string prepared = preparedCommand(command.command, placeholderValues(repository, worktree));
    if (prepared.empty()) throw RepositoryCommandError::commandFailed(commandEmptyMessage());
    // A named local lives until the function is left, so access spans the whole run and also ends
    // when execute throws. An unnamed temporary would be gone before execute began.
    SecurityScopedAccess access(repository);
    return execute(prepared, worktree.path, onOutput, std::move(stopToken));
}

RepositoryCommandExecutionResult RepositoryCommandLauncher::run(const RepositoryCommand& command,
                                                                const Repository& repository,
                                                                const WorktreeSnapshot& worktree,
                                                                const RepositoryCommandOutputHandler& onOutput,
                                                                std::stop_token stopToken) const
{
    return run(RunnableCommand(command), repository, worktree, onOutput, std::move(stopToken));
}

// Follows the same steps as run but calls execute itself, so that an empty command, an exception
// and an unsuccessful exit each become a failure result carrying the command's name.
ToolLaunchResult RepositoryCommandLauncher::launch(const RunnableCommand& command, const Repository& repository,
                                                   const WorktreeSnapshot& worktree,
                                                   const RepositoryCommandOutputHandler& onOutput,
                                                   std::stop_token stopToken) const
{
    using Kind = ToolLaunchResult::Kind;
    std::string prepared = preparedCommand(command.command, placeholderValues(repository, worktree));
    if (prepared.empty()) return ToolLaunchResult(command.name, Kind::failure, commandEmptyMessage());
    // Declared outside the try block because the messages are built after it. The access object
    // stays inside, so it is released as soon as the run is over.
    RepositoryCommandExecutionResult result;
    try {
        SecurityScopedAccess access(repository);
        result = execute(prepared, worktree.path, onOutput, std::move(stopToken));
    } catch (const std::exception& error) {
        // Whatever derives from std::exception ends here, whether it came from the access, the
        // environment function or the run. The card then shows its what() text.
        return ToolLaunchResult(command.name, Kind::failure, error.what());
    }
    if (result.succeeded) {
        // The tail was trimmed in execute, so a command that printed only newlines counts as
        // silent and gets the "ran" message.
        std::string message = result.standardOutputTail.empty()
                                  ? ServiceMessages::commandRan(command.name)
                                  : result.standardOutputTail;
        return ToolLaunchResult(command.name, Kind::success, std::move(message));
    }
    // Standard error is preferred because it usually holds the reason: with "building" on standard
    // output and "no such file" on standard error, the card shows "no such file".
    const std::string& output = result.standardErrorTail.empty() ? result.standardOutputTail : result.standardErrorTail;
    // The error object is built for its message and not thrown: when both tails are empty,
    // message() supplies the generic line.
    return ToolLaunchResult(command.name, Kind::failure, RepositoryCommandError::commandFailed(output).message());
}

ToolLaunchResult RepositoryCommandLauncher::launch(const RepositoryCommand& command, const Repository& repository,
                                                   const WorktreeSnapshot& worktree,
                                                   const RepositoryCommandOutputHandler& onOutput,
                                                   std::stop_token stopToken) const
{
    return launch(RunnableCommand(command), repository, worktree, onOutput, std::move(stopToken));
}

RepositoryCommandExecutionResult RepositoryCommandLauncher::execute(const std::string& preparedText,
                                                                    const std::string& worktreePath,
                                                                    const RepositoryCommandOutputHandler& onOutput,
                                                                    std::stop_token stopToken) const
{
    // The folder passed here is also the working directory below, so the environment matches the
    // place where the command runs. A launcher with no function set uses an empty environment.
    ProcessEnvironment commandEnvironment = environment ? environment(worktreePath) : ProcessEnvironment{};

    SubprocessRequest request;
    // The shell is looked up in the environment before the move below empties it; swapping these
    // steps would lose the user's SHELL.
    request.executable = shellProgram(commandEnvironment);
    // The whole text is one argument after "-c", so the shell, not this code, splits words and
    // handles pipes, quotes and variables.
    request.arguments = {shellFlag, preparedText};
    request.environment = std::move(commandEnvironment);
    request.workingDirectory = worktreePath;
    request.grouping = SubprocessRequest::Grouping::newSession;
    request.ending = SubprocessRequest::Ending::terminateThenKill;
    request.terminationGrace = teardownGrace;

    // The callbacks below hold these readers by reference, so both must be declared before the run
    // and outlive it. Separate readers also keep the two concurrent streams from sharing a buffer.
    CommandOutputReader standardOutput(RepositoryCommandOutput::Stream::standardOutput, onOutput);
    CommandOutputReader standardError(RepositoryCommandOutput::Stream::standardError, onOutput);
    // Each stream on its own thread: a slow handler holds back only the stream it is handling.
    request.standardOutput =
        SubprocessOutput::streamConcurrently([&](std::string_view chunk) { standardOutput.consume(chunk); });
    request.standardError =
        SubprocessOutput::streamConcurrently([&](std::string_view chunk) { standardError.consume(chunk); });

    SubprocessResult result = Subprocess::run(request, std::move(stopToken));

    RepositoryCommandExecutionResult outcome;
    outcome.succeeded = result.succeeded();
    // finish is called after the run has returned, when no more chunks are expected. If the run
    // throws, these lines are skipped and no tails are reported.
    outcome.standardOutputTail = trimmedText(standardOutput.finish());
    outcome.standardErrorTail = trimmedText(standardError.finish());
    return outcome;
}

} // namespace tandril
