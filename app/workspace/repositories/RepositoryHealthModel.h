#pragma once

// What the window knows of the hosting side of every worktree: one pull-request model per
// worktree path, the hosted ancestry of merged requests per worktree state (path, branch and
// head), the message of each repository's last failed fetch, and the progress and results of a
// cleanup run. Readers combine a worktree's requests and ancestry with its snapshot and rules
// into a WorktreeHealth. Main thread only; `changed()` follows every change.

#include <QObject>

#include "app/accounts/PullRequestInspectorModel.h"
#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/workspace/WorkspaceDataClient.h"
#include "core/HostingAccount.h"
#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tandril {

class RepositoryHealthModel : public QObject {
    Q_OBJECT
public:
    using Clock = PullRequestInspectorModel::Clock;

    RepositoryHealthModel(WorkspaceDataClient data, std::shared_ptr<Scheduler> scheduler, Clock now,
                          QObject* parent = nullptr);
    ~RepositoryHealthModel() override;

    // The request model kept for the path; never creates one.
    PullRequestInspectorModel* requestModel(const std::string& worktreePath) const;
    // The loaded requests of the path's model; empty unless it is loaded.
    std::vector<HostedPullRequest> requests(const std::string& worktreePath) const;
    std::optional<HostingRemote> hostingRemote(const std::string& worktreePath) const;
    std::set<std::string> mergedAncestorHeads(const WorktreeSnapshot& worktree) const;
    std::optional<std::string> ancestryError(const std::string& path, const std::string& branch,
                                             const std::optional<std::string>& head) const;

    // Loads every worktree's requests, then its hosted ancestry, one worktree after the other.
    // Models and entries of worktrees no longer listed are dropped first. Cancelling the task
    // stops between steps.
    Task refresh(const std::vector<WorktreeSnapshot>& worktrees, const std::map<std::string, std::uint64_t>& revisions,
                 const std::vector<HostingAccount>& accounts, bool force);
    // Fetches the repository; a failure is kept in refreshErrors until the next success.
    Task performRefresh(const Repository& repository);
    // Removes the worktrees one after the other (and their branches when asked); does nothing
    // while a run is under way. A worktree that holds local work is never handed to removal; a
    // head this model verified in a merged request goes along as verified, and the removal
    // refuses any other worktree whose commits are on no remote.
    Task cleanup(const std::vector<WorktreeSnapshot>& worktrees, const Repository& repository, bool deleteBranches);

    bool isCleaning() const { return isCleaning_; }
    // The run under way. Its task ends when the run does, also when this model goes first: then
    // once git has finished the removal it had begun.
    std::optional<Task> cleanupRun() const;
    // The worktrees of the run under way that come after the one it is at: the ones a cancel keeps.
    int cleanupWorktreesAfterCurrent() const;
    const std::vector<std::string>& cleanupResults() const { return cleanupResults_; }
    int cleanupCompletedCount() const { return cleanupCompletedCount_; }
    const std::optional<std::string>& cleanupCurrentWorktree() const { return cleanupCurrentWorktree_; }
    const std::map<Uuid, std::string>& refreshErrors() const { return refreshErrors_; }
    std::size_t requestModelCount() const { return requestModels_.size(); }
    std::size_t ancestryCount() const { return ancestry_.size(); }

signals:
    void changed();
    // Before changed(), for the worktree whose requests or merged ancestry may differ now (its
    // request model came, went or changed state; its ancestry entry changed or went).
    void worktreeFactsChanged(const std::string& worktreePath);

private:
    using AncestryKey = std::tuple<std::string, std::string, std::optional<std::string>>;
    struct Refresh;
    struct CleanupRun;
    struct AncestryCheck;

    static AncestryKey keyOf(const WorktreeSnapshot& worktree);
    PullRequestInspectorModel* ensureRequestModel(const std::string& path);
    void refreshStep(const std::shared_ptr<Refresh>& run);
    // Ends with the check; the caller's task is looked at before and after each query.
    void refreshAncestry(const WorktreeSnapshot& worktree, const Task& caller, std::function<void()> done);
    void continueAncestry(const std::shared_ptr<AncestryCheck>& check);
    void forgetAncestry(const AncestryKey& key);
    void cleanupStep(const std::shared_ptr<CleanupRun>& run);
    void appendResult(std::string line);

    WorkspaceDataClient data_;
    std::shared_ptr<Scheduler> scheduler_;
    Clock now_;
    std::map<std::string, PullRequestInspectorModel*> requestModels_; // children of this model
    bool isCleaning_ = false;
    std::vector<std::string> cleanupResults_;
    int cleanupCompletedCount_ = 0;
    std::optional<std::string> cleanupCurrentWorktree_;
    std::shared_ptr<CleanupRun> currentRun_;
    std::map<Uuid, std::string> refreshErrors_;
    std::map<AncestryKey, std::set<std::string>> ancestry_;
    std::map<AncestryKey, std::string> ancestryErrors_;
};

} // namespace tandril
