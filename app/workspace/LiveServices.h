#pragma once

// The long-lived services of the running application. The composition root builds them once at
// start-up and hands them down by constructor; nothing below it builds a service of its own or
// reaches for a registry.

#include "app/concurrency/Scheduler.h"
#include "app/workspace/WorkspaceDataClient.h"
#include "app/workspace/liveupdates/FileWatcher.h"

#include "core/TerminalSettings.h"
#include "services/git/GitService.h"

#include <functional>
#include <memory>

namespace tandril {

struct LiveServices {
    // Shared by every git operation; safe to call from several threads at once.
    std::shared_ptr<const GitService> git;
    // The models' operations, over `git`.
    std::shared_ptr<const WorkspaceDataClient> dataClient;
    FileWatcherFactory makeWatcher;
    std::shared_ptr<Scheduler> scheduler;
    // The environment git runs in under the given terminal settings; a window rebuilds its git
    // service with it whenever the user changes them.
    std::function<GitService::EnvironmentOperation(const TerminalSettings&)> gitEnvironment;

    // The live services over the default git service ("~/.worktrees", "{repo}", the login
    // shell's environment), real file watchers and Qt timers.
    static LiveServices make();
    // The same over a given git service (a sandbox's, in tests), whose environment stays the
    // one it was built with whatever the terminal settings.
    static LiveServices make(std::shared_ptr<const GitService> git);
};

} // namespace tandril
