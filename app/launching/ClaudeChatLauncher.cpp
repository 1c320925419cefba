/*
 * Supplies the program name, the command line and the missing-program message that the base
 * class's resume needs.
 */
#include "app/launching/ClaudeChatLauncher.h"

#include "app/ui/AppText.h"
#include "core/PathForm.h"

namespace tandril {

ClaudeChatLauncher::ClaudeChatLauncher(TerminalCommandLauncher launcher, CommandResolver resolver)
    : AgentChatLauncher(std::move(launcher), std::move(resolver), "claude")
{
}

std::string ClaudeChatLauncher::resumeCommand(const std::string& executablePath, const std::string& sessionIdentifier,
                                             const std::string& directory)
{
    // The -- keeps a folder such as -work from being read as an option, and && stops the agent
    // from starting when cd fails.
    return "cd -- " + shellQuoted(directory) + " && exec " + shellQuoted(executablePath) + " --resume " +
           shellQuoted(sessionIdentifier);
}

std::string ClaudeChatLauncher::notFoundMessage() const
{
    return appText("claudeExecutableMissing").toStdString();
}

} // namespace tandril
