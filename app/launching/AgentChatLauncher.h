#pragma once

// Resumes a coding agent's recorded chat in the chosen terminal: finds the agent's program on
// the user's login-shell search path, builds the command that changes into the worktree and
// replaces the terminal's shell with the agent, and hands it to the terminal launcher.
// Blocking: call it off the main thread.

#include "app/launching/TerminalCommandLauncher.h"
#include "core/TerminalSettings.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace tandril {

class AgentChatLauncher {
public:
    // The full path of a program name under the login-shell environment of a folder; throws
    // when it is not found.
    using CommandResolver =
        std::function<std::string(const std::string& name, const std::string& folder, const TerminalSettings& settings)>;

    // The agent's program was not found; what() is the agent's own message.
    class ProgramNotFound : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Through ToolDiscoveryService over the shared login-shell environment.
    static CommandResolver liveResolver();

    // Throws ProgramNotFound (the resolver's own error is dropped), or the terminal
    // launcher's errors unchanged.
    void resume(const std::string& sessionIdentifier, const std::string& worktreePath,
                const TerminalSettings& settings) const;

    virtual std::string resumeCommandFor(const std::string& executablePath, const std::string& sessionIdentifier,
                                         const std::string& directory) const = 0;

    TerminalCommandLauncher terminalCommandLauncher;

protected:
    AgentChatLauncher(TerminalCommandLauncher launcher, CommandResolver resolver, std::string programName);
    virtual ~AgentChatLauncher() = default;
    AgentChatLauncher(const AgentChatLauncher&) = default;
    virtual std::string notFoundMessage() const = 0;

private:
    CommandResolver resolver_;
    std::string programName_;
};

} // namespace tandril
