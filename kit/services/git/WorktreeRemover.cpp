#include "services/git/WorktreeRemover.h"

#include "services/ServiceMessages.h"
#include "services/git/GitError.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitText.h"
#include "services/git/WorktreeCreator.h"
#include "services/git/WorktreeListing.h"

namespace tandril {

using namespace gitsupport;

WorktreeRemover::WorktreeRemover(GitCommandRunner runner) : runner_(std::move(runner)) {}

void WorktreeRemover::remove(const WorktreeSnapshot& worktree, const Repository& repository, bool force) const
{
    if (worktree.role == WorktreeRole::primary) throw GitError::cannotRemoveMainWorktree();
    SecurityScopedAccess access(repository);
    runner_.output(GitCommand("worktree")
                       .arg("remove")
                       .argIf(force, "--force")
                       .operand(worktree.path)
                       .in(commandDirectory(repository)));
}

void WorktreeRemover::cleanup(const WorktreeSnapshot& reviewed, const Repository& repository, bool deleteBranch,
                              const std::optional<std::string>& verifiedHead, bool force, std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    std::string directory = commandDirectory(repository);
    WorktreeListing listing(runner_);

    auto fresh = listing.list(repository, {}, ChangedPaths::everything(), stop);
    const WorktreeSnapshot* current = nullptr;
    for (const auto& snapshot : fresh.snapshots) {
        if (snapshot.path == reviewed.path) {
            current = &snapshot;
            break;
        }
    }
    // Whether git names a branch for it: a snapshot says "detached" for a detached head and for
    // a branch of that name alike.
    bool onBranch = false;
    for (const auto& entry : fresh.entries) {
        if (current != nullptr && entry.path == current->path) onBranch = entry.hasBranch;
    }

    bool safe = current != nullptr && current->head == reviewed.head && current->branch == reviewed.branch &&
                current->role == WorktreeRole::linked;
    // In both modes, read from the fresh listing: a remote branch deleted and pruned since the
    // review leaves the worktree's commits on no ref once the folder and branch are gone, so
    // whatever the caller reviewed, the commits must still be on a remote or be the head the
    // caller verified in a merged request.
    bool verified = safe && ((current->branchMetadata && current->branchMetadata->commitsNotOnRemotes == 0) ||
                             (current->head && verifiedHead && *current->head == *verifiedHead));
    bool locked = false;
    if (safe && force) {
        safe = current->status == reviewed.status && current->lockedReason == reviewed.lockedReason &&
               current->prunableReason == reviewed.prunableReason && verified;
        locked = current->lockedReason.has_value();
    } else if (safe) {
        const auto& status = current->status;
        safe = status.isKnown && status.changedCount == 0 && status.aheadCount == 0 && !current->lockedReason &&
               !current->prunableReason && verified;
    }
    if (!safe) throw GitError::commandFailed(ServiceMessages::cleanupWorktreeUnsafe());
    throwIfGitCancelled(stop);

    // Once git starts removing, the operation runs to its end.
    if (locked) {
        // git refuses a locked worktree unless "--force" is given twice.
        runner_.output(GitCommand("worktree").arg("remove").arg("--force").arg("--force").operand(current->path).in(directory));
    } else {
        remove(*current, repository, force);
    }

    if (!deleteBranch || !onBranch || !current->head) return;
    try {
        for (const auto& entry : listing.entries(directory)) {
            if (entry.hasBranch && entry.branch == current->branch) {
                throw GitError::commandFailed(ServiceMessages::cleanupBranchInUse());
            }
        }
        // Deleted only while it still points at the reviewed head.
        runner_.output(
            GitCommand("update-ref").arg("-d").prefixed("refs/heads/", current->branch).operand(*current->head).in(directory));
        removeBranchConfiguration(current->branch, directory);
    } catch (const GitError& error) {
        throw GitError::commandFailed(ServiceMessages::cleanupBranchNotRemoved(error.message()));
    } catch (const std::exception& error) {
        throw GitError::commandFailed(ServiceMessages::cleanupBranchNotRemoved(error.what()));
    }
}

void WorktreeRemover::removeBranchConfiguration(const std::string& branch, const std::string& directory) const
{
    std::string section = "branch." + branch;
    bool found = false;
    for (const auto& line : gittext::nonEmptyLines(
             runner_.output(GitCommand("config").arg("--local").arg("--name-only").arg("--list").in(directory)))) {
        auto dot = line.rfind('.');
        if (dot == std::string::npos) continue;
        if (line.compare(0, dot, section) == 0 && dot == section.size()) {
            found = true;
            break;
        }
    }
    if (!found) return;
    // Someone made the branch again meanwhile: its configuration is theirs now.
    if (WorktreeCreator(runner_, {}, {}).localBranchExists(branch, directory)) return;
    runner_.output(GitCommand("config").arg("--local").arg("--remove-section").prefixed("branch.", branch).in(directory));
}

} // namespace tandril
