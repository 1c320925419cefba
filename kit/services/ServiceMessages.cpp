#include "services/ServiceMessages.h"

#include "core/Localized.h"

namespace tandril {

std::string ServiceMessages::gitCommandFailed()
{
    return servicesText("gitCommandFailed", "Git command failed.");
}

std::string ServiceMessages::gitRepositoryMissing(const std::string& path)
{
    return servicesText("gitRepositoryMissing", "Git could not find a repository at %@.", {path});
}

std::string ServiceMessages::gitBareRepositoriesAmbiguous(const std::vector<std::string>& paths)
{
    std::string joined;
    for (const auto& path : paths) {
        if (!joined.empty()) joined += ", ";
        joined += path;
    }
    return servicesText("gitBareRepositoriesAmbiguous",
                        "This folder contains more than one bare repository: %@. Select the repository directly.",
                        {joined});
}

std::string ServiceMessages::worktreeNameInvalid(const std::string& name)
{
    return servicesText("worktreeNameInvalid",
                        "%@ is not a valid worktree name. Use relative path components without control characters, "
                        "\u201C.\u201D, or \u201C..\u201D.",
                        {name});
}

std::string ServiceMessages::gitBranchNameInvalid(const std::string& branchName)
{
    return servicesText("gitBranchNameInvalid", "%@ is not a valid Git branch name.", {branchName});
}

std::string ServiceMessages::gitBranchAlreadyExists(const std::string& branchName)
{
    return servicesText("gitBranchAlreadyExists", "A branch named %@ already exists.", {branchName});
}

std::string ServiceMessages::gitLocalBranchMissing(const std::string& branchName)
{
    return servicesText("gitLocalBranchMissing", "A local branch named %@ does not exist.", {branchName});
}

std::string ServiceMessages::gitRemoteBranchMissing(const std::string& remoteBranchName)
{
    return servicesText("gitRemoteBranchMissing", "A remote branch named %@ does not exist.", {remoteBranchName});
}

std::string ServiceMessages::gitBranchAlreadyCheckedOut(const std::string& branchName, const std::string& worktreePath)
{
    return servicesText("gitBranchAlreadyCheckedOut", "The %@ branch is already checked out at %@.",
                        {branchName, worktreePath});
}

std::string ServiceMessages::gitCommitUnresolved(const std::string& startingPoint)
{
    return servicesText("gitCommitUnresolved", "Git could not resolve %@ to a commit.", {startingPoint});
}

std::string ServiceMessages::worktreeDestinationExists(const std::string& path)
{
    return servicesText("worktreeDestinationExists", "A file or directory already exists at %@.", {path});
}

std::string ServiceMessages::gitPrimaryWorktreeMissing()
{
    return servicesText("gitPrimaryWorktreeMissing", "Git did not report a primary worktree for this repository.");
}

std::string ServiceMessages::worktreeNameRequired()
{
    return servicesText("worktreeNameRequired", "Enter a worktree name.");
}

std::string ServiceMessages::gitBranchNameRequired()
{
    return servicesText("gitBranchNameRequired", "Enter a branch name.");
}

std::string ServiceMessages::gitStartingPointRequired()
{
    return servicesText("gitStartingPointRequired", "Enter a starting point.");
}

std::string ServiceMessages::worktreeDestinationOutsideRoot()
{
    return servicesText("worktreeDestinationOutsideRoot",
                        "The worktree destination must remain inside the repository's worktrees directory.");
}

std::string ServiceMessages::worktreeDestinationIsBareRepository()
{
    return servicesText("worktreeDestinationIsBareRepository",
                        "The worktree destination cannot be the bare repository directory.");
}

std::string ServiceMessages::worktreeMainDeletionProhibited()
{
    return servicesText("worktreeMainDeletionProhibited", "The main worktree cannot be deleted with git worktree remove.");
}

std::string ServiceMessages::cleanupWorktreeUnsafe()
{
    return servicesText("cleanupWorktreeUnsafe",
                        "This worktree changed, contains local work, is locked, or has commits whose remote copy could "
                        "not be verified. Refresh and review it before trying again.");
}

std::string ServiceMessages::cleanupBranchInUse()
{
    return servicesText("cleanupBranchInUse", "The branch is still checked out in another worktree.");
}

std::string ServiceMessages::cleanupBranchNotRemoved(const std::string& errorDescription)
{
    return servicesText("cleanupBranchNotRemoved", "The worktree folder was removed, but the local branch was kept: %@",
                        {errorDescription});
}

std::string ServiceMessages::commandEmpty()
{
    return servicesText("commandEmpty", "Command is empty.");
}

std::string ServiceMessages::commandFailed()
{
    return servicesText("commandFailed", "Command failed.");
}

std::string ServiceMessages::commandRan(const std::string& commandName)
{
    return servicesText("commandRan", "Ran %@", {commandName});
}

std::string ServiceMessages::executableNotFound(const std::string& commandName)
{
    return servicesText("executableNotFound", "Could not find %@ on PATH.", {commandName});
}

std::string ServiceMessages::fileObservationFailed()
{
    return servicesText("fileObservationFailed", "File change monitoring could not be started.");
}

std::string ServiceMessages::brakelBranchPrefixInvalid()
{
    return servicesText("brakelBranchPrefixInvalid", "branchPrefix must contain only letters and numbers.");
}

std::string ServiceMessages::brakelBootstrapProgramEmpty()
{
    return servicesText("brakelBootstrapProgramEmpty", "Bootstrap command programs cannot be empty.");
}

std::string ServiceMessages::hostingRateLimited()
{
    return servicesText("hostingRateLimited", "The service rate limit was reached. Tandril will try again later.");
}

std::string ServiceMessages::hostingAuthenticationExpired()
{
    return servicesText("hostingAuthenticationExpired", "Sign-in expired or the token is invalid. Reconnect this account.");
}

std::string ServiceMessages::hostingAccessDenied()
{
    return servicesText("hostingAccessDenied", "Access was denied. Check account permissions.");
}

std::string ServiceMessages::hostingRepositoryUnavailable()
{
    return servicesText("hostingRepositoryUnavailable",
                        "The repository was not found or this account does not have access.");
}

std::string ServiceMessages::hostingHttpRequestFailed(std::int64_t statusCode)
{
    return servicesText("hostingHttpRequestFailed", "The service could not complete the request (HTTP %lld).",
                        {statusCode});
}

std::string ServiceMessages::hostingCliUnavailable(const std::string& programName)
{
    return servicesText("hostingCliUnavailable", "Install %@, or connect using a personal access token.", {programName});
}

std::string ServiceMessages::hostingCliRequestFailed(const std::string& serviceName)
{
    return servicesText("hostingCliRequestFailed",
                        "%@ CLI could not load this resource. Check its sign-in, repository access, and network "
                        "connection.",
                        {serviceName});
}

std::string ServiceMessages::hostingAccountNameMissing()
{
    return servicesText("hostingAccountNameMissing", "The service did not return an account name.");
}

std::string ServiceMessages::hostingAccountHostMismatch()
{
    return servicesText("hostingAccountHostMismatch", "This account belongs to a different host.");
}

std::string ServiceMessages::hostingRepositoryNameInvalid()
{
    return servicesText("hostingRepositoryNameInvalid", "GitHub returned an invalid repository name.");
}

std::string ServiceMessages::hostingRequestLimitExceeded()
{
    return servicesText("hostingRequestLimitExceeded", "There are too many requests to load. Try again later.");
}

std::string ServiceMessages::hostingRequestTimedOut()
{
    return servicesText("hostingRequestTimedOut", "The service took too long to respond. Try again.");
}

std::string ServiceMessages::hostingHostnameInvalid()
{
    return servicesText("hostingHostnameInvalid",
                        "Enter a hostname, such as github.com, without a URL or path.");
}

std::string ServiceMessages::hostingUrlInvalid()
{
    return servicesText("hostingUrlInvalid", "The service URL is invalid.");
}

std::string ServiceMessages::hostingConnectionFailed()
{
    return servicesText("hostingConnectionFailed", "The service connection could not be created.");
}

std::string ServiceMessages::hostingResponseInvalid()
{
    return servicesText("hostingResponseInvalid", "The service returned an invalid response.");
}

} // namespace tandril
