#pragma once

// The workspace window's main-thread cache of what git last reported for every repository:
// worktree snapshots, agents' chats per worktree path, refresh errors, full refreshes in flight,
// refresh times and git-metadata revisions. It owns at most one refresh task per repository,
// decides whether a request joins a running task, waits behind it or starts one, and applies an
// outcome only while its task is still the repository's current one. Removing a repository
// raises its removal generation, so work requested before the removal never brings it back.

#include "app/concurrency/Task.h"

#include "core/ChangedPaths.h"
#include "core/ChatSession.h"
#include "core/Json.h"
#include "core/Repository.h"
#include "core/Uuid.h"
#include "core/WorktreeSnapshot.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tandril {

struct WorkspaceDataClient;

class TandrilModel : public QObject {
    Q_OBJECT

public:
    using ChangedPaths = tandril::ChangedPaths;
    using Snapshots = std::vector<WorktreeSnapshot>;
    // Blocking; run on the worker pool. A stopped call may throw CancellationError.
    using WorktreesOperation = std::function<Snapshots(const Repository&, std::stop_token)>;
    using ChangedWorktreesOperation =
        std::function<Snapshots(const Repository&, const Snapshots&, const ChangedPaths&, std::stop_token)>;
    using NowOperation = std::function<Date()>;
    static NowOperation systemClock();
    using ChatTable = std::map<std::string, std::vector<ChatSession>>;

    struct RepositoryRefreshTask {
        Uuid id;
        bool isFull = false;
        Task task;
    };

    // `now` stamps the refresh times.
    TandrilModel(WorktreesOperation worktrees, ChangedWorktreesOperation changedWorktrees, NowOperation now,
                 QObject* parent = nullptr);
    // The data client's listings and the system clock.
    explicit TandrilModel(const WorkspaceDataClient& client, QObject* parent = nullptr);
    ~TandrilModel() override;

    // Observed state; each table has its change signal.
    const std::unordered_map<Uuid, Snapshots>& worktreesByRepositoryID() const { return worktreesByRepositoryID_; }
    const ChatTable& chatsByWorktreePath() const { return chatsByWorktreePath_; }
    const std::unordered_map<Uuid, std::string>& errorsByRepositoryID() const { return errorsByRepositoryID_; }
    const std::unordered_set<Uuid>& refreshingRepositoryIDs() const { return refreshingRepositoryIDs_; }
    const std::map<std::string, Date>& lastRefreshedAtByWorktreeID() const { return lastRefreshedAtByWorktreeID_; }
    const std::unordered_map<Uuid, std::uint64_t>& gitMetadataRevisionByRepositoryID() const
    {
        return gitMetadataRevisionByRepositoryID_;
    }
    // 0 when the repository has no entry.
    std::uint64_t gitMetadataRevision(const Uuid& repositoryID) const;

    // Asynchronous operations return a task that ends when the request has ended; cancelling it
    // behaves as cancelling the caller.
    Task refreshRepositories(std::vector<Repository> repositories);
    Task refreshUnloadedRepositories(const std::vector<Repository>& repositories);
    Task refreshRepository(const Repository& repository);
    Task refreshChangedWorktrees(const Repository& repository, ChangedPaths changedPaths);
    void removeRepository(const Uuid& repositoryID);
    void updateChats(const ChatTable& chats);
    // The paths of every loaded snapshot; the same instance until the set changes.
    const std::set<std::string>& worktreePaths() const { return *worktreePaths_; }
    std::shared_ptr<const std::set<std::string>> sharedWorktreePaths() const { return worktreePaths_; }
    // Counts the changes of the snapshots and of the revisions, so that values derived from them
    // can be kept until one of them changes.
    std::uint64_t worktreesVersion() const { return worktreesVersion_; }
    std::uint64_t gitMetadataVersion() const { return gitMetadataVersion_; }

    // The repository's current refresh, if any (for tests and diagnostics).
    std::optional<RepositoryRefreshTask> currentRefreshTask(const Uuid& repositoryID) const;

signals:
    void worktreesByRepositoryIDChanged();
    void chatsByWorktreePathChanged();
    void errorsByRepositoryIDChanged();
    void refreshingRepositoryIDsChanged();
    void lastRefreshedAtByWorktreeIDChanged();
    void gitMetadataRevisionByRepositoryIDChanged();

private:
    struct Success {
        Uuid repositoryID;
        Snapshots worktrees;
        bool invalidatesHosting = false;
    };
    struct Failure {
        Uuid repositoryID;
        std::string message;
    };

    std::uint64_t generation(const Uuid& repositoryID) const;
    void refreshRepository(const Repository& repository, std::uint64_t expectedGeneration, Task caller);
    RepositoryRefreshTask startOrJoinRefreshTask(const Repository& repository, const ChangedPaths& changedPaths);
    void applySuccess(const Success& success, const Uuid& taskID);
    void applyFailure(const Failure& failure, const Uuid& taskID);
    void finishCancelledRefresh(const Uuid& repositoryID, const Uuid& taskID);
    void recordRefreshTimes(const Snapshots& worktrees);
    void clearRefreshEntry(const Uuid& repositoryID);
    void waitForChangedRefresh(const Repository& repository, ChangedPaths changedPaths, Task caller);
    // After every change of the snapshots: the paths and the version follow, then the signal.
    void announceWorktreesChanged();
    void announceGitMetadataChanged();

    WorktreesOperation worktrees_;
    ChangedWorktreesOperation changedWorktrees_;
    NowOperation now_;

    std::unordered_map<Uuid, Snapshots> worktreesByRepositoryID_;
    ChatTable chatsByWorktreePath_;
    std::unordered_map<Uuid, std::string> errorsByRepositoryID_;
    std::unordered_set<Uuid> refreshingRepositoryIDs_;
    std::map<std::string, Date> lastRefreshedAtByWorktreeID_;
    std::unordered_map<Uuid, std::uint64_t> gitMetadataRevisionByRepositoryID_;
    std::shared_ptr<const std::set<std::string>> worktreePaths_ = std::make_shared<const std::set<std::string>>();
    std::uint64_t worktreesVersion_ = 0;
    std::uint64_t gitMetadataVersion_ = 0;

    std::unordered_map<Uuid, RepositoryRefreshTask> repositoryRefreshTasks_;
    std::unordered_map<Uuid, std::uint64_t> repositoryGenerations_;
};

// Whether a refresh's outcome makes hosting data (pull requests, ancestry) worth loading again.
bool refreshInvalidatesHosting(const TandrilModel::ChangedPaths& changedPaths,
                               const TandrilModel::Snapshots& previous, const TandrilModel::Snapshots& snapshots);

} // namespace tandril
