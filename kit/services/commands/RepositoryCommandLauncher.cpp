#include "services/commands/RepositoryCommandLauncher.h"

#include "core/Localized.h"
#include "services/commands/CommandOutputReader.h"
#include "services/commands/RepositoryCommandError.h"
#include "services/commands/ShellProgram.h"

#include <utility>

namespace tandril {
namespace {

std::string trimmedText(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(blanks);
    return std::string(text.substr(begin, end - begin + 1));
}

} // namespace

std::string commandEmptyMessage()
{
    return servicesText("commandEmpty", "Command is empty.");
}

RepositoryCommandLauncher::RepositoryCommandLauncher(EnvironmentFunction environmentFunction)
    : environment(std::move(environmentFunction))
{
}

std::string RepositoryCommandLauncher::preparedCommand(std::string_view command, const CommandPlaceholderValues& values)
{
    return trimmedText(expandCommandPlaceholders(command, values));
}

RepositoryCommandExecutionResult RepositoryCommandLauncher::run(std::string_view command,
                                                                const CommandPlaceholderValues& values,
                                                                const std::string& worktreePath,
                                                                const RepositoryCommandOutputHandler& onOutput,
                                                                std::stop_token stopToken) const
{
    std::string prepared = preparedCommand(command, values);
    if (prepared.empty()) throw RepositoryCommandError::commandFailed(commandEmptyMessage());
    return execute(prepared, worktreePath, onOutput, std::move(stopToken));
}

RepositoryCommandExecutionResult RepositoryCommandLauncher::execute(const std::string& preparedText,
                                                                    const std::string& worktreePath,
                                                                    const RepositoryCommandOutputHandler& onOutput,
                                                                    std::stop_token stopToken) const
{
    ProcessEnvironment commandEnvironment = environment ? environment(worktreePath) : ProcessEnvironment{};

    SubprocessRequest request;
    request.executable = shellProgram(commandEnvironment);
    request.arguments = {shellFlag, preparedText};
    request.environment = std::move(commandEnvironment);
    request.workingDirectory = worktreePath;
    request.grouping = SubprocessRequest::Grouping::newSession;
    request.ending = SubprocessRequest::Ending::terminateThenKill;
    request.terminationGrace = teardownGrace;

    CommandOutputReader standardOutput(RepositoryCommandOutput::Stream::standardOutput, onOutput);
    CommandOutputReader standardError(RepositoryCommandOutput::Stream::standardError, onOutput);
    request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) { standardOutput.consume(chunk); });
    request.standardError = SubprocessOutput::stream([&](std::string_view chunk) { standardError.consume(chunk); });

    SubprocessResult result = Subprocess::run(request, std::move(stopToken));

    RepositoryCommandExecutionResult outcome;
    outcome.succeeded = result.succeeded();
    outcome.standardOutputTail = trimmedText(standardOutput.finish());
    outcome.standardErrorTail = trimmedText(standardError.finish());
    return outcome;
}

} // namespace tandril
