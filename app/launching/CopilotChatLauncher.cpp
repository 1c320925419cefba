/*
 * Resumes a Copilot chat session in its own directory by building the shell line that the agent
 * launcher runs, and gives the text shown when the executable is missing.
 */
#include "app/launching/CopilotChatLauncher.h"

#include "app/ui/AppText.h"
#include "core/PathForm.h"

namespace tandril {

CopilotChatLauncher::CopilotChatLauncher(TerminalCommandLauncher launcher, CommandResolver resolver)
    : AgentChatLauncher(std::move(launcher), std::move(resolver), "copilot")
{
}

std::string CopilotChatLauncher::resumeCommand(const std::string& executablePath, const std::string& sessionIdentifier,
                                             const std::string& directory)
{
    // `&&` stops the resume when the directory cannot be entered.
    return "cd -- " + shellQuoted(directory) + " && exec " + shellQuoted(executablePath) + " --resume=" +
           shellQuoted(sessionIdentifier);
}

std::string CopilotChatLauncher::notFoundMessage() const
{
    return appText("copilotExecutableMissing").toStdString();
}

} // namespace tandril
