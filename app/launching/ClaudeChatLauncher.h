/*
 * Fills in the base class's two pure virtual methods for one agent; resume itself is inherited.
 */
#pragma once

#include "app/launching/AgentChatLauncher.h"

namespace tandril {

// Resumes a Claude session: "cd -- <dir> && exec <claude> --resume <session>", operands quoted.
class ClaudeChatLauncher final : public AgentChatLauncher {
public:
    ClaudeChatLauncher(TerminalCommandLauncher launcher, CommandResolver resolver);

    // Static and built from its arguments alone, so the command can be had without a launcher; the
    // override below only forwards to it.
    static std::string resumeCommand(const std::string& executablePath, const std::string& sessionIdentifier,
                                     const std::string& directory);
    std::string resumeCommandFor(const std::string& executablePath, const std::string& sessionIdentifier,
                                 const std::string& directory) const override
    {
        return resumeCommand(executablePath, sessionIdentifier, directory);
    }

protected:
    // Becomes the what() of ProgramNotFound when the resolver throws.
    std::string notFoundMessage() const override;
};

} // namespace tandril
