#pragma once

// The seam between the main-thread models and the services: twelve operations, with a live value
// over the long-lived services the composition root builds once (LiveServices) and a test value.
// A model never talks to the git service, the chat index, the hosting loader, task discovery or
// the suggestion service itself; it is handed the operations it needs, and tests substitute their
// own.
//
// Every operation is blocking and may be called from any thread; models run them on the worker
// pool (app/concurrency/Background.h). Those that can be stopped take a std::stop_token.

#include "core/BrakelConfiguration.h"
#include "core/ChatSession.h"
#include "core/Dependencies.h"
#include "core/DiscoveredTask.h"
#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"
#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"
#include "services/git/GitService.h"
#include "services/suggestions/RepositorySuggestion.h"
#include "services/tasks/TaskDiscoveryService.h"
#include "services/watch/FileWatchScope.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

// Raised by operations whose service is not part of this build yet.
class ServiceUnavailableError : public std::runtime_error {
public:
    explicit ServiceUnavailableError(const std::string& operation);
};

namespace detail {
// An operation of the test value: reports "WorkspaceDataClient.<field>" and returns the placeholder.
template <class R>
auto unimplementedOperation(const char* field, R placeholder)
{
    return [name = std::string("WorkspaceDataClient.") + field, placeholder](auto&&...) {
        reportUnimplemented(name);
        return placeholder;
    };
}
} // namespace detail

struct WorkspaceDataClient {
    // What task discovery found in a worktree: its tasks and the worktree-relative names of the
    // task-definition files to watch.
    using TaskDiscovery = TaskDiscoveryService::Discovery;
    using RepositorySuggestion = tandril::RepositorySuggestion;

    using Snapshots = std::vector<WorktreeSnapshot>;
    using ChangedPaths = tandril::ChangedPaths;
    using ChatTable = std::map<std::string, std::vector<ChatSession>>;

    std::function<Snapshots(const Repository&, std::stop_token)> worktrees;
    std::function<Snapshots(const Repository&, const Snapshots& previous, const ChangedPaths&, std::stop_token)>
        refreshWorktrees;
    // (worktree paths, changed paths, reconcile) -> sessions per worktree path. A stopped call
    // throws CancellationError: it has no answer, which must not be taken for "no chats".
    std::function<ChatTable(const std::set<std::string>&, const std::set<std::string>&, bool, std::stop_token)> chats;
    std::function<FileWatchScope()> chatWatchRoots;
    std::function<std::optional<HostingRemote>(const std::string& worktreePath, std::stop_token)> hostingRemote;
    std::function<std::vector<HostedPullRequest>(const HostingRemote&, const HostingAccount&, std::stop_token)>
        pullRequests;
    // (ancestor commit, descendant commit, remote, account)
    std::function<bool(const std::string&, const std::string&, const HostingRemote&, const HostingAccount&,
                       std::stop_token)>
        isHostedAncestor = detail::unimplementedOperation<bool>("isHostedAncestor", false);
    std::function<void(const Repository&, std::stop_token)> fetchRepository =
        [](const Repository&, std::stop_token) { throwUnimplemented("fetchRepository"); };
    // (worktree as reviewed, repository, delete-branch flag, head the caller verified in a merged
    // request or none)
    std::function<void(const WorktreeSnapshot&, const Repository&, bool, const std::optional<std::string>&,
                       std::stop_token)>
        cleanupWorktree = [](const WorktreeSnapshot&, const Repository&, bool, const std::optional<std::string>&,
                             std::stop_token) { throwUnimplemented("cleanupWorktree"); };
    // Synchronous, on the calling thread; never throws.
    std::function<BrakelConfigurationLoad(const Repository&)> brakelConfiguration =
        [](const Repository&) {
            reportUnimplemented("WorkspaceDataClient.brakelConfiguration");
            return BrakelConfigurationLoad{};
        };
    // Absent only when called after a stop.
    std::function<std::optional<TaskDiscovery>(const Repository&, const std::string& worktreePath, std::stop_token)>
        discoverTasks;
    // At most 12, in display order. A stopped call throws CancellationError (no answer).
    std::function<std::vector<RepositorySuggestion>(std::stop_token)> repositorySuggestions =
        [](std::stop_token) {
            reportUnimplemented("WorkspaceDataClient.repositorySuggestions");
            return std::vector<RepositorySuggestion>{};
        };

    // Every git operation goes to `git`, which the client shares with the rest of the application.
    static WorkspaceDataClient live(std::shared_ptr<const GitService> git);
    // The live `discoverTasks` around `discover` (the task discovery service): nothing after a
    // stop, otherwise the discovery inside the repository's access. Discoveries of different
    // worktrees run beside each other; none waits for another.
    using DiscoverInFolder = std::function<TaskDiscovery(const std::string& worktreePath, std::stop_token)>;
    static decltype(discoverTasks) taskDiscovery(DiscoverInFolder discover);
    // Reports every call as unimplemented ("WorkspaceDataClient.<operation>").
    static WorkspaceDataClient testValue();

private:
    [[noreturn]] static void throwUnimplemented(const char* field);
};

} // namespace tandril
