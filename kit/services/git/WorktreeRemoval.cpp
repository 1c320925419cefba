/*
 * Removes linked worktrees, deletes their branches and repairs the registration of worktrees whose
 * folders moved, with a fetch of all remotes beside them. Cleanup lists the worktrees afresh,
 * compares the result with what was reviewed, removes the folder and only then turns to the branch
 * and its configuration. That order matters: the check for a branch in use would otherwise find
 * the very worktree being cleaned up.
 */
#include "services/git/GitService.h"

#include "services/ServiceMessages.h"
#include "core/PathForm.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitText.h"

#include <set>

namespace tandril {

using namespace gitsupport;

namespace {

std::string worktreeUnsafeText() { return ServiceMessages::cleanupWorktreeUnsafe(); }
std::string branchInUseText() { return ServiceMessages::cleanupBranchInUse(); }
std::string branchNotRemovedText(const std::string& reason) { return ServiceMessages::cleanupBranchNotRemoved(reason); }

} // namespace

void GitService::removeWorktree(const WorktreeSnapshot& worktree, const Repository& repository, bool force) const
{
    if (worktree.role == WorktreeRole::primary) throw GitError::cannotRemoveMainWorktree();
    SecurityScopedAccess access(repository);
    std::vector<std::string> arguments{"-C", commandDirectory(repository), "worktree", "remove"};
    // Without "--force" git refuses a worktree that has modified or untracked files.
    if (force) arguments.push_back("--force");
    // "--" ends the options, so a path that begins with a dash is still read as a path.
    arguments.insert(arguments.end(), {"--", worktree.path});
    runGit(arguments);
}

// Every failed precondition gives the same error before anything is removed. An error about the
// branch comes after the worktree is already gone, and the worktree is not restored.
void GitService::cleanupWorktree(const WorktreeSnapshot& reviewed, const Repository& repository, bool deleteBranch,
                                 const std::optional<std::string>& verifiedHead, bool force,
                                 std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    std::string directory = commandDirectory(repository);

    auto fresh = refreshWorktrees(repository, {}, std::nullopt, stop);
    const WorktreeSnapshot* current = nullptr;
    for (const auto& snapshot : fresh) {
        if (snapshot.path == reviewed.path) {
            current = &snapshot;
            break;
        }
    }

    // The null test comes first, and the code below follows `current` only once `safe` has held.
    bool safe = current != nullptr && current->head == reviewed.head && current->branch == reviewed.branch &&
                current->role == WorktreeRole::linked;
    bool locked = false;
    if (safe && force) {
        // Forced removal accepts changes in the worktree, but only those reviewed: three changed
        // files then and four now is a refusal.
        safe = current->status == reviewed.status && current->lockedReason == reviewed.lockedReason &&
               current->prunableReason == reviewed.prunableReason;
        locked = current->lockedReason.has_value();
    } else if (safe) {
        const auto& status = current->status;
        // Either proof is enough here. A head with two commits on no remote passes this test if it
        // equals `verifiedHead`, and fails it if no verified head was given.
        bool verified = (current->branchMetadata && current->branchMetadata->commitsNotOnRemotes == 0) ||
                        (current->head && verifiedHead && *current->head == *verifiedHead);
        safe = status.isKnown && status.changedCount == 0 && status.aheadCount == 0 && !current->lockedReason &&
               !current->prunableReason && verified;
    }
    if (!safe) throw GitError::commandFailed(worktreeUnsafeText());
    throwIfCancelled(stop);

    // Once git starts removing, the operation runs to its end.
    if (locked) {
        // git refuses to remove a locked worktree unless "--force" is given twice.
        runGit({"-C", directory, "worktree", "remove", "--force", "--force", "--", current->path});
    } else {
        removeWorktree(*current, repository, force);
    }

    // The head is needed below as the expected old value of the ref, so without one the branch
    // stays.
    if (!deleteBranch || current->branch == "detached" || !current->head) return;
    try {
        // "update-ref" deletes a ref even if some worktree has it checked out, so that is ruled
        // out here from a new list.
        for (const auto& entry : worktreeEntries(directory)) {
            if (entry.hasBranch && entry.branch == current->branch) throw GitError::commandFailed(branchInUseText());
        }
        // Naming the head makes git delete the ref only while it still points there; a commit
        // added meanwhile keeps the branch and ends in an error.
        runGit({"-C", directory, "update-ref", "-d", "refs/heads/" + current->branch, *current->head});
        removeBranchConfiguration(current->branch, directory);
    } catch (const GitError& error) {
        // The branch-in-use error thrown above also passes through here and is wrapped as the
        // reason.
        throw GitError::commandFailed(branchNotRemovedText(error.message()));
    } catch (const std::exception& error) {
        throw GitError::commandFailed(branchNotRemovedText(error.what()));
    }
}

// Looks for the section first, because git reports an error when asked to remove one that does not
// exist.
void GitService::removeBranchConfiguration(const std::string& branch, const std::string& directory) const
{
    std::string section = "branch." + branch;
    bool found = false;
    for (const auto& line : gittext::nonEmptyLines(runGit({"-C", directory, "config", "--local", "--name-only", "--list"}))) {
        // Branch names may contain dots but git's variable names cannot, so the last dot is the
        // boundary: "branch.release/1.2.merge" gives "branch.release/1.2".
        auto dot = line.rfind('.');
        if (dot == std::string::npos) continue;
        if (line.compare(0, dot, section) == 0 && dot == section.size()) {
            found = true;
            break;
        }
    }
    if (!found) return;
    // Someone made the branch again meanwhile: its configuration is theirs now.
    if (localBranchExists(branch, directory)) return;
    runGit({"-C", directory, "config", "--local", "--remove-section", section});
}

void GitService::fetch(const Repository& repository, std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    runGit({"-C", commandDirectory(repository), "fetch", "--all", "--prune", "--no-recurse-submodules"},
           std::move(stop));
}

// Matches by folder name: if "/old/feature" is registered but missing, a "feature" folder in
// `container` is a candidate for its new place.
void GitService::repairMovedWorktrees(const std::string& container, const std::string& gitDirectory) const
{
    try {
        std::set<std::string> missing;
        for (const auto& entry : worktreeEntries(gitDirectory)) {
            if (!entry.isBare && !exists(entry.path)) missing.insert(lastPathComponent(entry.path));
        }
        if (missing.empty()) return;
        std::vector<std::string> arguments{"-C", gitDirectory, "worktree", "repair", "--"};
        for (const auto& child : visibleChildren(container)) {
            // An unrelated folder can share the name, so it must also be registered with this
            // repository.
            if (missing.contains(lastPathComponent(child.path)) && isRegisteredWorktreeFolder(child.path, gitDirectory)) {
                arguments.push_back(pathForm(child.path));
            }
        }
        // Five is the number of fixed arguments above, so no folder was added; the two must change
        // together.
        if (arguments.size() == 5) return;
        runGit(arguments);
    } catch (...) {
        // Resolution goes on whatever happened; the worktrees stay as they were.
    }
}

} // namespace tandril
