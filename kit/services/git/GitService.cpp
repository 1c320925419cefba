/*
 * Answers each public git call by building a short-lived helper, handing the arguments on and
 * returning what it gives back. Control goes from the public method to a private factory, which
 * makes a fresh runner from the environment field, and from there into the helper. The three
 * fields are the only state and they are public, so a changed field takes effect at the next call.
 * No result is kept here: a caller that wants an incremental refresh has to hold the earlier
 * snapshots and pass them in. The static methods use none of the fields and need no service
 * object.
 */
#include "services/git/GitService.h"

#include "services/git/GitMetadataLayout.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitStatusReader.h"
#include "services/git/RepositoryResolver.h"
#include "services/git/WorktreeCreator.h"
#include "services/git/WorktreeListing.h"
#include "services/git/WorktreeRemover.h"

namespace tandril {

// In the initializers the name inside the parentheses means the parameter, not the field it shares
// its name with, so each argument is moved into its field. The values are stored as they come,
// with no check.
GitService::GitService(std::string worktreesRootURL, std::string worktreePathTemplate,
                       EnvironmentOperation environment)
    : worktreesRootURL(std::move(worktreesRootURL)),
      worktreePathTemplate(std::move(worktreePathTemplate)),
      environment(std::move(environment))
{
}

// The concerns are made per call from the fields, so they always see the service's own values.
GitCommandRunner GitService::runner() const { return GitCommandRunner(environment); }
// The temporary runner is passed by value and moved into the resolver's own field, so the resolver
// stays valid after this function returns.
RepositoryResolver GitService::resolver() const { return RepositoryResolver(runner()); }
WorktreeListing GitService::listing() const { return WorktreeListing(runner()); }
// The root folder and the template go to this helper alone. Changing those fields affects creation
// and leaves resolution, listing and removal as they were.
WorktreeCreator GitService::creator() const { return WorktreeCreator(runner(), worktreesRootURL, worktreePathTemplate); }
WorktreeRemover GitService::remover() const { return WorktreeRemover(runner()); }

// --- Runners ---------------------------------------------------------------------------------

std::string GitService::runGit(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    // The token came by value, so it can be moved on. A caller that leaves it out gets a default
    // token, on which a stop can never be requested.
    return runner().output(arguments, std::move(stop));
}

// Suits questions that git answers through its exit status: where runGit throws for a status such
// as 1, this returns false.
bool GitService::gitSucceeds(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    return runner().succeeds(arguments, std::move(stop));
}

// --- Resolution ------------------------------------------------------------------------------

RepositoryResolution GitService::repositoryLocation(const std::string& folder) const
{
    // Not a pure query, although it is const: for a project folder around a bare repository, the
    // resolver may run "git worktree repair" before it answers.
    return resolver().repositoryLocation(folder);
}

// The argument is left alone; the caller has to store the returned copy for the new location to
// count.
Repository GitService::refreshLocation(const Repository& repository) const
{
    return resolver().refreshLocation(repository);
}

std::pair<std::string, std::string> GitService::worktreeTarget(const std::string& folder) const
{
    return resolver().worktreeTarget(folder);
}

std::string GitService::worktreeTopLevel(const std::string& folder) const { return resolver().worktreeTopLevel(folder); }

std::string GitService::gitCommonDirectory(const std::string& folder, std::stop_token stop) const
{
    // Goes to the listing rather than the resolver, which itself asks WorktreeListing for the
    // common directory.
    return listing().commonDirectory(folder, std::move(stop));
}

bool GitService::isBareRepository(const std::string& folder) const { return resolver().isBareRepository(folder); }

std::optional<RepositoryResolution> GitService::brakelProjectResolution(const std::string& folder) const
{
    return resolver().brakelProjectResolution(folder);
}

std::optional<RepositoryResolution> GitService::singleChildProjectResolution(const std::string& folder) const
{
    return resolver().singleChildProjectResolution(folder);
}

// Both parameters are plain strings, so a swap would compile: the first is the folder whose
// children are searched, the second is where git runs.
void GitService::repairMovedWorktrees(const std::string& container, const std::string& gitDirectory) const
{
    resolver().repairMovedWorktrees(container, gitDirectory);
}

// --- Listing ---------------------------------------------------------------------------------

std::vector<WorktreeEntry> GitService::worktreeEntries(const std::string& folder, std::stop_token stop) const
{
    return listing().entries(folder, std::move(stop));
}

std::vector<WorktreeSnapshot> GitService::worktrees(const Repository& repository, std::stop_token stop) const
{
    // A full read is a refresh with no earlier snapshots and everything marked as changed, so both
    // methods share one path through the listing.
    return listing().refresh(repository, {}, ChangedPaths::everything(), std::move(stop));
}

std::vector<WorktreeSnapshot> GitService::refreshWorktrees(const Repository& repository,
                                                           const std::vector<WorktreeSnapshot>& previous,
                                                           const ChangedPaths& changedPaths, std::stop_token stop) const
{
    return listing().refresh(repository, previous, changedPaths, std::move(stop));
}

GitStatus GitService::worktreeStatus(const std::string& worktreePath, std::stop_token stop) const
{
    return listing().status(worktreePath, std::move(stop));
}

// Works on text the caller already has and starts no process. Empty text still gives a status
// marked as known, with no changes counted.
GitStatus GitService::parseStatus(std::string_view output) { return parseStatusCounts(output); }

WorktreeBranchMetadata GitService::branchMetadata(const std::string& worktreePath, const std::string& branch,
                                                  std::stop_token stop) const
{
    return listing().branchMetadata(worktreePath, branch, std::move(stop));
}

std::optional<HostingRemote> GitService::hostingRemote(const std::string& worktreePath) const
{
    return listing().hostingRemote(worktreePath);
}

// Fetching can move remote-tracking branches, so ahead and behind counts in snapshots taken
// earlier may be out of date afterwards.
void GitService::fetch(const Repository& repository, std::stop_token stop) const
{
    listing().fetch(repository, std::move(stop));
}

// --- Creation --------------------------------------------------------------------------------

WorktreeCreationPreparation GitService::worktreeCreationPreparation(const Repository& repository) const
{
    return creator().preparation(repository);
}

std::vector<std::string> GitService::referenceNames(const std::string& folder,
                                                    const std::string& referenceNamespace) const
{
    return creator().referenceNames(folder, referenceNamespace);
}

std::string GitService::createWorktree(const WorktreeCreationRequest& request, const Repository& repository) const
{
    return creator().create(request, repository);
}

std::string GitService::createWorktreeForNewBranch(const std::string& branchName, const std::string& startingPoint,
                                                   const Repository& repository) const
{
    return creator().createForNewBranch(branchName, startingPoint, repository);
}

// Here the first string names the worktree and the second the branch, while
// createWorktreeForNewBranch takes the branch first. The compiler cannot catch a mix-up.
std::string GitService::createWorktreeForExistingBranch(const std::string& worktreeName, const std::string& branchName,
                                                        const Repository& repository) const
{
    return creator().createForExistingBranch(worktreeName, branchName, repository);
}

std::string GitService::validatedNewBranchName(const std::string& name, const std::string& directory) const
{
    return creator().validatedNewBranchName(name, directory);
}

std::string GitService::resolveStartingPoint(const std::string& startingPoint, const std::string& directory) const
{
    return creator().resolveStartingPoint(startingPoint, directory);
}

// The answer holds for the moment git ran; another process can create or delete the branch before
// the caller acts on it.
bool GitService::localBranchExists(const std::string& name, const std::string& directory) const
{
    return creator().localBranchExists(name, directory);
}

bool GitService::remoteBranchExists(const std::string& name, const std::string& directory) const
{
    return creator().remoteBranchExists(name, directory);
}

bool GitService::commitExists(const std::string& revision, const std::string& directory) const
{
    return creator().commitExists(revision, directory);
}

std::string GitService::validatedDestination(const std::string& destination, const Repository& repository) const
{
    return creator().validatedDestination(destination, repository);
}

// There is no return value, so a refusal can reach the caller only as an exception.
void GitService::validateWorktreeName(const std::string& name) { WorktreeCreator::validateWorktreeName(name); }

std::string GitService::destinationPath(const std::string& name, const Repository& repository) const
{
    return creator().destinationPath(name, repository);
}

std::string GitService::worktreesDirectory(const Repository& repository) const
{
    return creator().worktreesDirectory(repository);
}

std::string GitService::commandDirectory(const Repository& repository)
{
    // The namespace qualifier is needed: without it the name would find this member first, and the
    // function would call itself without end.
    return gitsupport::commandDirectory(repository);
}

// --- Removal ---------------------------------------------------------------------------------

void GitService::removeWorktree(const WorktreeSnapshot& worktree, const Repository& repository, bool force) const
{
    remover().remove(worktree, repository, force);
}

void GitService::cleanupWorktree(const WorktreeSnapshot& worktree, const Repository& repository, bool deleteBranch,
                                 const std::optional<std::string>& verifiedHead, bool force,
                                 std::stop_token stop) const
{
    // This removal takes a stop token, unlike removeWorktree, which gives its caller no way to
    // cancel.
    remover().cleanup(worktree, repository, deleteBranch, verifiedHead, force, std::move(stop));
}

void GitService::removeBranchConfiguration(const std::string& branch, const std::string& directory) const
{
    remover().removeBranchConfiguration(branch, directory);
}

// --- Observation -----------------------------------------------------------------------------

GitObservationPaths GitService::observationPaths(const Repository& repository, std::stop_token stop) const
{
    // The one helper built in place; its runner still comes from the shared factory, so git sees
    // the same environment as elsewhere.
    return GitMetadataLayout(runner()).observationPaths(repository, std::move(stop));
}

} // namespace tandril
