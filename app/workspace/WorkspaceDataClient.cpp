#include "app/workspace/WorkspaceDataClient.h"

#include "app/accounts/HostingOperations.h"
#include "app/concurrency/Background.h"
#include "core/PathForm.h"
#include "services/BrakelConfigurationService.h"
#include "services/chats/IncrementalChatIndex.h"
#include "services/suggestions/RepositorySuggestionService.h"

#include <QDir>


namespace tandril {

namespace {

constexpr const char* prefix = "WorkspaceDataClient.";

std::string homeFolder()
{
    return QDir::homePath().toStdString();
}

std::optional<std::string> xdgConfigHome()
{
    if (!qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) return std::nullopt;
    return qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
}

} // namespace

ServiceUnavailableError::ServiceUnavailableError(const std::string& operation)
    : std::runtime_error(operation + " is not available in this build")
{
}

void WorkspaceDataClient::throwUnimplemented(const char* field)
{
    const auto name = std::string(prefix) + field;
    reportUnimplemented(name);
    throw UnimplementedError(name);
}

WorkspaceDataClient WorkspaceDataClient::live(std::shared_ptr<const GitService> git)
{
    WorkspaceDataClient client;
    client.worktrees = [git](const Repository& repository, std::stop_token stop) {
        return git->worktrees(repository, stop);
    };
    client.refreshWorktrees = [git](const Repository& repository, const Snapshots& previous,
                                    const ChangedPaths& changedPaths, std::stop_token stop) {
        return git->refreshWorktrees(repository, previous, changedPaths, stop);
    };
    // One chat index for the life of the process: it keeps what it read between calls.
    auto index = std::make_shared<IncrementalChatIndex>(homeFolder(), xdgConfigHome());
    client.chats = [index](const std::set<std::string>& worktreePaths, const std::set<std::string>& changedPaths,
                           bool reconcile, std::stop_token stop) {
        auto answer = index->chats(worktreePaths, changedPaths, reconcile, stop);
        if (!answer) throw CancellationError();
        return std::move(*answer);
    };
    client.chatWatchRoots = [index] { return index->watchRoots(); };
    client.hostingRemote = [git](const std::string& worktreePath, std::stop_token) {
        return git->hostingRemote(worktreePath);
    };
    // One hosting client for the life of the process: its cache keeps answers and back-off dates.
    auto hosting = HostingOperations::live();
    client.pullRequests = hosting.pullRequests;
    client.isHostedAncestor = hosting.isHostedAncestor;
    client.fetchRepository = [git](const Repository& repository, std::stop_token stop) {
        git->fetch(repository, stop);
    };
    client.cleanupWorktree = [git](const WorktreeSnapshot& worktree, const Repository& repository, bool deleteBranch,
                                   const std::optional<std::string>& verifiedHead, std::stop_token stop) {
        // Forced, provided the worktree is as it was reviewed; the git service still refuses one
        // whose commits are on no remote and not in the verified merged request.
        git->cleanupWorktree(worktree, repository, deleteBranch, verifiedHead, true, stop);
    };
    client.brakelConfiguration = [brakel = std::make_shared<const BrakelConfigurationService>()](
                                     const Repository& repository) {
        SecurityScopedAccess access(repository);
        std::string path;
        if (repository.location.brakel && repository.location.brakel->configurationPath) {
            path = *repository.location.brakel->configurationPath;
        } else {
            path = appendingPath(repository.location.projectRootPath, ".brakelrc");
        }
        return brakel->load(path);
    };
    client.discoverTasks = taskDiscovery([](const std::string& worktreePath, std::stop_token stop) {
        // Each discovery reads MISE_ENV afresh.
        return TaskDiscoveryService(MiseConfigDiscovery()).discover(worktreePath, stop);
    });
    client.repositorySuggestions = [](std::stop_token stop) {
        // 400 Codex sessions of the last 120 days at most.
        RepositorySuggestionService service(homeFolder(), 400, 120 * 86'400.0);
        auto suggestions = service.suggestions({}, 12, stop);
        if (!suggestions) throw CancellationError();
        return std::move(*suggestions);
    };
    return client;
}

decltype(WorkspaceDataClient::discoverTasks) WorkspaceDataClient::taskDiscovery(DiscoverInFolder discover)
{
    // Off the main thread, on the caller's worker. The service keeps no state, so one slow
    // worktree holds up no other discovery.
    return [discover = std::move(discover)](const Repository& repository, const std::string& worktreePath,
                                            std::stop_token stop) -> std::optional<TaskDiscovery> {
        if (stop.stop_requested()) return std::nullopt;
        SecurityScopedAccess access(repository);
        return discover(worktreePath, stop);
    };
}

WorkspaceDataClient WorkspaceDataClient::testValue()
{
    WorkspaceDataClient client;
    client.worktrees = detail::unimplementedOperation("worktrees", Snapshots{});
    client.refreshWorktrees = detail::unimplementedOperation("refreshWorktrees", Snapshots{});
    client.chats = detail::unimplementedOperation("chats", ChatTable{});
    client.chatWatchRoots = detail::unimplementedOperation("chatWatchRoots", FileWatchScope{});
    client.hostingRemote = detail::unimplementedOperation("hostingRemote", std::optional<HostingRemote>{});
    client.pullRequests = detail::unimplementedOperation("pullRequests", std::vector<HostedPullRequest>{});
    client.discoverTasks = detail::unimplementedOperation("discoverTasks", std::optional<TaskDiscovery>{});
    // isHostedAncestor, fetchRepository, cleanupWorktree, brakelConfiguration and
    // repositorySuggestions keep their declared defaults, which are the test behaviour.
    return client;
}

} // namespace tandril
