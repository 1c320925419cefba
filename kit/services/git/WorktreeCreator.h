#pragma once

// Creating linked worktrees: what the new-worktree sheet is offered (references, a default
// starting point, the destination folder), the checks of a creation request, and git's
// "worktree add" in the form the request asks for.

#include "services/git/GitCommandRunner.h"

#include "core/Repository.h"
#include "core/WorktreeCreationPreparation.h"
#include "core/WorktreeCreationRequest.h"

#include <string>
#include <vector>

namespace tandril {

class WorktreeCreator {
public:
    // New worktrees of repositories without the Brakel layout go below `worktreesRootURL`, in
    // the folder that `worktreePathTemplate` names for the repository.
    WorktreeCreator(GitCommandRunner runner, std::string worktreesRootURL, std::string worktreePathTemplate);

    WorktreeCreationPreparation preparation(const Repository& repository) const;
    std::vector<std::string> referenceNames(const std::string& folder, const std::string& referenceNamespace) const;

    // The top-level path of the new worktree.
    std::string create(const WorktreeCreationRequest& request, const Repository& repository) const;
    std::string createForNewBranch(const std::string& branchName, const std::string& startingPoint,
                                   const Repository& repository) const;
    std::string createForExistingBranch(const std::string& worktreeName, const std::string& branchName,
                                        const Repository& repository) const;

    std::string validatedNewBranchName(const std::string& name, const std::string& commandDirectory) const;
    std::string resolveStartingPoint(const std::string& startingPoint, const std::string& commandDirectory) const;
    bool localBranchExists(const std::string& name, const std::string& commandDirectory) const;
    bool remoteBranchExists(const std::string& name, const std::string& commandDirectory) const;
    bool commitExists(const std::string& revision, const std::string& commandDirectory) const;
    std::string validatedDestination(const std::string& destinationPath, const Repository& repository) const;
    static void validateWorktreeName(const std::string& name);
    std::string destinationPath(const std::string& name, const Repository& repository) const;
    // The folder new worktrees of `repository` go below (path form).
    std::string worktreesDirectory(const Repository& repository) const;

private:
    // Whether git would take `name` as a branch name on its command line.
    bool isBranchName(const std::string& name, const std::string& commandDirectory) const;

    GitCommandRunner runner_;
    std::string worktreesRootURL_;
    std::string worktreePathTemplate_;
};

} // namespace tandril
