/*
 * Assembles the application's services around one shared git service; the default overload has the
 * general one do this, then swaps in a git environment that follows the terminal settings.
 */
#include "app/workspace/LiveServices.h"

#include "services/UserShellEnvironment.h"

namespace tandril {

LiveServices LiveServices::make()
{
    LiveServices services = make(std::make_shared<const GitService>(GitService::defaultValue()));
    services.gitEnvironment = [](const TerminalSettings& settings) -> GitService::EnvironmentOperation {
        // No folder: the login shell's environment of the home folder.
        return [settings] { return UserShellEnvironment::shared().environment(std::nullopt, settings); };
    };
    return services;
}

LiveServices LiveServices::make(std::shared_ptr<const GitService> git)
{
    LiveServices services;
    // Comes before the move on the next line, which leaves `git` null.
    services.dataClient = std::make_shared<const WorkspaceDataClient>(WorkspaceDataClient::live(git));
    services.git = std::move(git);
    services.makeWatcher = liveFileWatcherFactory();
    services.scheduler = Scheduler::live();
    // Captures a copy of the environment, not the service itself.
    services.gitEnvironment = [environment = services.git->environment](const TerminalSettings&) { return environment; };
    return services;
}

} // namespace tandril
