#pragma once

#include "core/DiscoveredTask.h"
#include "services/tasks/MiseConfigDiscovery.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

// Finds the project tasks of one worktree folder (package.json scripts, Makefile targets,
// justfile recipes, mise tasks) by reading the task files, never by running a task runner:
// listing tasks with make, just, mise or npm would run repository code. Returns them with the
// worktree-relative names whose changes call for a new discovery. Never fails: a file that
// cannot be read or parsed gives its runner no tasks. Holds no state between calls.
class TaskDiscoveryService {
public:
    struct Discovery {
        std::vector<DiscoveredTask> tasks; // mise, then make, then just, then npm
        // Each name once: the defaults, the mise candidates, an unusual justfile name, then the
        // mise task folders that exist and the folders below them.
        std::vector<std::string> fileNames;
        bool operator==(const Discovery&) const = default;
    };

    explicit TaskDiscoveryService(MiseConfigDiscovery miseConfigDiscovery);

    // The four runners run at once; a stop requested on entry gives no tasks and the default
    // names, one requested later empties the tasks (or that runner's) and keeps the names.
    Discovery discover(const std::string& worktreePath, std::stop_token stop = {}) const;

    // The 28 names watched before anything is known of a worktree.
    static const std::vector<std::string>& defaultFileNames();

    // The one entry named "justfile" or ".justfile" in any case; none when there are none or
    // several.
    static std::optional<std::string> justfilePath(const std::string& worktreePath);
    // The first existing of GNUmakefile, makefile, Makefile.
    static std::optional<std::string> makefilePath(const std::string& worktreePath);

    std::vector<DiscoveredTask> runnerTasks(TaskRunner runner, const std::string& worktreePath,
                                            const std::optional<std::string>& justfile, std::stop_token stop) const;
    std::vector<DiscoveredTask> miseTasks(const std::string& worktreePath, std::stop_token stop) const;

    const MiseConfigDiscovery& miseConfigDiscovery() const { return miseConfigDiscovery_; }

private:
    MiseConfigDiscovery miseConfigDiscovery_;
};

} // namespace tandril
