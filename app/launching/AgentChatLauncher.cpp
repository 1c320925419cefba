/*
 * Resolves the program for the worktree first, then has the subclass build the command and passes
 * it to the terminal application chosen in the settings.
 */
#include "app/launching/AgentChatLauncher.h"

#include "services/UserShellEnvironment.h"
#include "services/tools/ToolDiscoveryService.h"

namespace tandril {

AgentChatLauncher::AgentChatLauncher(TerminalCommandLauncher launcher, CommandResolver resolver, std::string programName)
    : terminalCommandLauncher(std::move(launcher)), resolver_(std::move(resolver)), programName_(std::move(programName))
{
}

AgentChatLauncher::CommandResolver AgentChatLauncher::liveResolver()
{
    // The discovery service is built anew on each call, so a lookup uses the settings passed to
    // it.
    return [](const std::string& name, const std::string& folder, const TerminalSettings& settings) {
        return ToolDiscoveryService(settings, UserShellEnvironment::shared()).resolveCommand(name, folder);
    };
}

void AgentChatLauncher::resume(const std::string& sessionIdentifier, const std::string& worktreePath,
                               const TerminalSettings& settings) const
{
    std::string executable;
    try {
        executable = resolver_(programName_, worktreePath, settings);
    } catch (...) {
        // Whatever the resolver throws ends here; building the command and opening the terminal
        // stay outside the try, so their errors are not reported as a missing program.
        throw ProgramNotFound(notFoundMessage());
    }
    terminalCommandLauncher.open(resumeCommandFor(executable, sessionIdentifier, worktreePath),
                                 settings.chatTerminalApplication);
}

} // namespace tandril
