/*
 * Builds the starting service, whose environment is looked up when the callback runs, not when the
 * service is made.
 */
#include "services/git/GitService.h"

#include "core/PathForm.h"
#include "core/TerminalSettings.h"
#include "services/UserShellEnvironment.h"

namespace tandril {

GitService GitService::defaultValue()
{
    TerminalSettings settings;
    // The settings are captured by value because the callback outlives this function.
    return GitService(appendingPath(homeDirectory(), ".worktrees"), "{repo}", [settings] {
        return UserShellEnvironment::shared().environment(std::nullopt, settings);
    });
}

} // namespace tandril
