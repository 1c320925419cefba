#pragma once

// The git service: every git operation of the application, run as "/usr/bin/git" child processes
// with separate arguments and the service's exact environment. Operations block the calling
// thread; those that may take long accept a std::stop_token and kill git at once when it fires,
// ending with SubprocessError of kind `cancelled`.
//
// A thin facade: each concern has a type of its own (RepositoryResolver, WorktreeListing,
// WorktreeCreator, WorktreeRemover, GitMetadataLayout), all running git through GitCommand and
// GitCommandRunner.

#include "services/git/GitCommandRunner.h"
#include "services/git/GitError.h"
#include "services/git/GitObservationPaths.h"
#include "services/git/GitOutputReaders.h"

#include "core/ChangedPaths.h"
#include "core/GitStatus.h"
#include "core/HostingRemote.h"
#include "core/Repository.h"
#include "core/RepositoryLocation.h"
#include "core/RepositoryResolution.h"
#include "core/WorktreeCreationPreparation.h"
#include "core/WorktreeCreationRequest.h"
#include "core/WorktreeBranchMetadata.h"
#include "core/WorktreeSnapshot.h"
#include "platform/Subprocess.h"

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tandril {

class RepositoryResolver;
class WorktreeCreator;
class WorktreeListing;
class WorktreeRemover;

class GitService {
public:
    using GitError = tandril::GitError;
    using Environment = GitCommandRunner::Environment;
    // Never fails; may be called from any thread at once.
    using EnvironmentOperation = GitCommandRunner::EnvironmentOperation;

    static constexpr const char* gitPath = GitCommandRunner::gitPath;
    static constexpr std::size_t outputLimit = GitCommandRunner::outputLimit;

    GitService(std::string worktreesRootURL, std::string worktreePathTemplate, EnvironmentOperation environment);

    // The value the application uses before preferences are known: "~/.worktrees", "{repo}", and
    // the shared login-shell environment under default terminal settings.
    static GitService defaultValue();

    // Folder under which new worktrees are placed (a folder path), and the template below it.
    std::string worktreesRootURL;
    std::string worktreePathTemplate;
    EnvironmentOperation environment;

    // --- Runners -------------------------------------------------------------------------------

    // Standard output exactly as git printed it; `commandFailed` with standard error (or standard
    // output when standard error is empty) for any other ending than status 0.
    std::string runGit(const std::vector<std::string>& arguments, std::stop_token stop = {}) const;
    // True exactly when git exited with status 0; nothing is collected.
    bool gitSucceeds(const std::vector<std::string>& arguments, std::stop_token stop = {}) const;

    // --- Resolution ----------------------------------------------------------------------------

    RepositoryResolution repositoryLocation(const std::string& folder) const;
    Repository refreshLocation(const Repository& repository) const;
    // (project root path, worktree path)
    std::pair<std::string, std::string> worktreeTarget(const std::string& folder) const;

    std::string worktreeTopLevel(const std::string& folder) const;
    std::string gitCommonDirectory(const std::string& folder, std::stop_token stop = {}) const;
    bool isBareRepository(const std::string& folder) const;
    std::optional<RepositoryResolution> brakelProjectResolution(const std::string& folder) const;
    std::optional<RepositoryResolution> singleChildProjectResolution(const std::string& folder) const;

    // --- Readers -------------------------------------------------------------------------------

    std::vector<WorktreeEntry> worktreeEntries(const std::string& folder, std::stop_token stop = {}) const;
    static bool isRegisteredWorktreeFolder(const std::string& folder, const std::string& commonDirectory)
    {
        return tandril::isRegisteredWorktreeFolder(folder, commonDirectory);
    }

    // --- Snapshots -----------------------------------------------------------------------------

    std::vector<WorktreeSnapshot> worktrees(const Repository& repository, std::stop_token stop = {}) const;
    // Reads the list again, and a worktree's status and branch metadata only where `previous` and
    // `changedPaths` say they may have changed.
    std::vector<WorktreeSnapshot> refreshWorktrees(const Repository& repository,
                                                   const std::vector<WorktreeSnapshot>& previous,
                                                   const ChangedPaths& changedPaths, std::stop_token stop = {}) const;

    GitStatus worktreeStatus(const std::string& worktreePath, std::stop_token stop = {}) const;
    static GitStatus parseStatus(std::string_view output);

    WorktreeBranchMetadata branchMetadata(const std::string& worktreePath, const std::string& branch,
                                          std::stop_token stop = {}) const;

    std::optional<HostingRemote> hostingRemote(const std::string& worktreePath) const;

    // --- Creation ------------------------------------------------------------------------------

    WorktreeCreationPreparation worktreeCreationPreparation(const Repository& repository) const;
    std::vector<std::string> referenceNames(const std::string& folder, const std::string& referenceNamespace) const;

    // The top-level path of the new worktree.
    std::string createWorktree(const WorktreeCreationRequest& request, const Repository& repository) const;
    std::string createWorktreeForNewBranch(const std::string& branchName, const std::string& startingPoint,
                                           const Repository& repository) const;
    std::string createWorktreeForExistingBranch(const std::string& worktreeName, const std::string& branchName,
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
    // The primary worktree when the location has one, else the git common directory.
    static std::string commandDirectory(const Repository& repository);

    // --- Removal -------------------------------------------------------------------------------

    void removeWorktree(const WorktreeSnapshot& worktree, const Repository& repository, bool force) const;
    // Removes the worktree only when it is still as reviewed and its commits are safe elsewhere;
    // see WorktreeRemover::cleanup.
    void cleanupWorktree(const WorktreeSnapshot& worktree, const Repository& repository, bool deleteBranch,
                         const std::optional<std::string>& verifiedHead, bool force, std::stop_token stop = {}) const;
    void removeBranchConfiguration(const std::string& branch, const std::string& commandDirectory) const;

    // --- Observation -------------------------------------------------------------------------

    // The git metadata paths of `repository` to watch, as git names them.
    GitObservationPaths observationPaths(const Repository& repository, std::stop_token stop = {}) const;

    // --- Maintenance ---------------------------------------------------------------------------

    void fetch(const Repository& repository, std::stop_token stop = {}) const;
    // Never throws.
    void repairMovedWorktrees(const std::string& container, const std::string& gitDirectory) const;

private:
    GitCommandRunner runner() const;
    RepositoryResolver resolver() const;
    WorktreeListing listing() const;
    WorktreeCreator creator() const;
    WorktreeRemover remover() const;
};

} // namespace tandril
