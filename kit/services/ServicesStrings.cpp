/*
 * Holds the wording behind the `ServiceMessages` accessors and hands it out as one table. An
 * accessor's key travels through `servicesText` to `localized`, together with this table and the
 * arguments. In these texts `%@` marks a string and `%lld` a 64-bit integer, and their number and
 * order have to agree with what the accessor passes. A new message needs an entry at its sorted
 * place and an accessor using the same key; "gitBranchNameTaken", for example, would go between
 * "gitBranchNameRequired" and "gitCommandFailed".
 */
#include "services/ServiceMessages.h"

namespace tandril {
namespace {

// The services library's English texts, one per key, sorted by key. A text that counts something
// gives the form for a count of 1 first, then the form for every other count.
constexpr LocalizedEntry strings[] = {
    {"brakelBootstrapProgramEmpty", "Bootstrap command programs cannot be empty."},
    {"brakelBranchPrefixInvalid", "branchPrefix must contain only letters and numbers."},
    {"cleanupBranchInUse", "The branch is still checked out in another worktree."},
    {"cleanupBranchNotRemoved", "The worktree folder was removed, but the local branch was kept: %@"},
    {"cleanupWorktreeUnsafe", "This worktree changed, contains local work, is locked, or has commits whose remote copy could not be verified. Refresh and review it before trying again."},
    {"commandEmpty", "Command is empty."},
    {"commandFailed", "Command failed."},
    {"commandRan", "Ran %@"},
    {"executableNotFound", "Could not find %@ on PATH."},
    {"fileObservationFailed", "File change monitoring could not be started."},
    {"gitBareRepositoriesAmbiguous", "This folder contains more than one bare repository: %@. Select the repository directly."},
    {"gitBranchAlreadyCheckedOut", "The %@ branch is already checked out at %@."},
    {"gitBranchAlreadyExists", "A branch named %@ already exists."},
    {"gitBranchNameInvalid", "%@ is not a valid Git branch name."},
    {"gitBranchNameRequired", "Enter a branch name."},
    {"gitCommandFailed", "Git command failed."},
    {"gitCommitUnresolved", "Git could not resolve %@ to a commit."},
    {"gitLocalBranchMissing", "A local branch named %@ does not exist."},
    {"gitPrimaryWorktreeMissing", "Git did not report a primary worktree for this repository."},
    {"gitRemoteBranchMissing", "A remote branch named %@ does not exist."},
    {"gitRepositoryMissing", "Git could not find a repository at %@."},
    {"gitStartingPointRequired", "Enter a starting point."},
    {"hostingAccessDenied", "Access was denied. Check account permissions."},
    {"hostingAccountHostMismatch", "This account belongs to a different host."},
    {"hostingAccountNameMissing", "The service did not return an account name."},
    {"hostingAuthenticationExpired", "Sign-in expired or the token is invalid. Reconnect this account."},
    {"hostingCliRequestFailed", "%@ CLI could not load this resource. Check its sign-in, repository access, and network connection."},
    {"hostingCliUnavailable", "Install %@, or connect using a personal access token."},
    {"hostingConnectionFailed", "The service connection could not be created."},
    {"hostingHostnameInvalid", "Enter a hostname, such as github.com, without a URL or path."},
    {"hostingHttpRequestFailed", "The service could not complete the request (HTTP %lld)."},
    {"hostingRateLimited", "The service rate limit was reached. Tandril will try again later."},
    {"hostingRepositoryNameInvalid", "GitHub returned an invalid repository name."},
    {"hostingRepositoryUnavailable", "The repository was not found or this account does not have access."},
    {"hostingRequestLimitExceeded", "There are too many requests to load. Try again later."},
    {"hostingRequestTimedOut", "The service took too long to respond. Try again."},
    {"hostingResponseInvalid", "The service returned an invalid response."},
    {"hostingUrlInvalid", "The service URL is invalid."},
    {"worktreeDestinationExists", "A file or directory already exists at %@."},
    {"worktreeDestinationIsBareRepository", "The worktree destination cannot be the bare repository directory."},
    {"worktreeDestinationOutsideRoot", "The worktree destination must remain inside the repository's worktrees directory."},
    {"worktreeMainDeletionProhibited", "The main worktree cannot be deleted with git worktree remove."},
    {"worktreeNameInvalid", "%@ is not a valid worktree name. Use relative path components without control characters, “.”, or “..”."},
    {"worktreeNameRequired", "Enter a worktree name."},
};

} // namespace

// Stands outside the unnamed namespace because the inline `servicesText` in the header calls it
// from each source file that asks for a text. The array itself has internal linkage, so other
// files reach the entries through this function alone. It runs again for every text requested,
// which is a reason to keep it free of work such as sorting or building the table.
LocalizedStrings servicesStrings()
{
    // The array is `constexpr` with static storage, so it exists before any code runs and lasts
    // until the program ends. A text can therefore be requested while other globals are still
    // being initialised, and the entries do not go away when this call returns. Moving the array
    // into the function as an ordinary local would lose both properties.
    return strings;
}

} // namespace tandril
