/*
 * Turns each failure or outcome the services report into a finished, user-facing sentence. The
 * functions keep no state: each passes a fixed key, plus any values the sentence needs, to
 * `servicesText`, which looks the key up in the services table through `localized`. Keys are plain
 * strings, so a misspelled one still compiles; the key here and the one in the table have to be
 * changed together. Arguments go in the order of the placeholders in the table's English text, and
 * their types have to suit those placeholders.
 */
#include "services/ServiceMessages.h"

#include "core/Localized.h"

namespace tandril {

// Carries neither git's output nor its exit status, so a caller that wants those shown has to
// report them separately.
std::string ServiceMessages::gitCommandFailed()
{
    return servicesText("gitCommandFailed");
}

std::string ServiceMessages::gitRepositoryMissing(const std::string& path)
{
    return servicesText("gitRepositoryMissing", {path});
}

std::string ServiceMessages::gitBareRepositoriesAmbiguous(const std::vector<std::string>& paths)
{
    // The table text has a single placeholder for the whole list, so the paths are first joined
    // into one argument. An empty list leaves that argument empty.
    std::string joined;
    for (const auto& path : paths) {
        // The separator goes in before a path, and only once something has been joined, so none
        // leads or trails: "/r/a.git" and "/r/b.git" become "/r/a.git, /r/b.git".
        if (!joined.empty()) joined += ", ";
        joined += path;
    }
    return servicesText("gitBareRepositoriesAmbiguous",
                        {joined});
}

// The name opens the sentence, and the rest of the text tells the user which names are accepted,
// so callers need not add the rule themselves.
std::string ServiceMessages::worktreeNameInvalid(const std::string& name)
{
    return servicesText("worktreeNameInvalid",
                        {name});
}

std::string ServiceMessages::gitBranchNameInvalid(const std::string& branchName)
{
    return servicesText("gitBranchNameInvalid", {branchName});
}

std::string ServiceMessages::gitBranchAlreadyExists(const std::string& branchName)
{
    return servicesText("gitBranchAlreadyExists", {branchName});
}

std::string ServiceMessages::gitLocalBranchMissing(const std::string& branchName)
{
    return servicesText("gitLocalBranchMissing", {branchName});
}

std::string ServiceMessages::gitRemoteBranchMissing(const std::string& remoteBranchName)
{
    return servicesText("gitRemoteBranchMissing", {remoteBranchName});
}

std::string ServiceMessages::gitBranchAlreadyCheckedOut(const std::string& branchName, const std::string& worktreePath)
{
    // Both placeholders are `%@` and both values are strings, so swapping them would compile and
    // read wrongly. With "main" and "/w/main" the text says that the main branch is already
    // checked out at /w/main.
    return servicesText("gitBranchAlreadyCheckedOut",
                        {branchName, worktreePath});
}

std::string ServiceMessages::gitCommitUnresolved(const std::string& startingPoint)
{
    return servicesText("gitCommitUnresolved", {startingPoint});
}

std::string ServiceMessages::worktreeDestinationExists(const std::string& path)
{
    return servicesText("worktreeDestinationExists", {path});
}

std::string ServiceMessages::gitPrimaryWorktreeMissing()
{
    return servicesText("gitPrimaryWorktreeMissing");
}

std::string ServiceMessages::worktreeNameRequired()
{
    return servicesText("worktreeNameRequired");
}

std::string ServiceMessages::gitBranchNameRequired()
{
    return servicesText("gitBranchNameRequired");
}

std::string ServiceMessages::gitStartingPointRequired()
{
    return servicesText("gitStartingPointRequired");
}

std::string ServiceMessages::worktreeDestinationOutsideRoot()
{
    return servicesText("worktreeDestinationOutsideRoot");
}

std::string ServiceMessages::worktreeDestinationIsBareRepository()
{
    return servicesText("worktreeDestinationIsBareRepository");
}

std::string ServiceMessages::worktreeMainDeletionProhibited()
{
    return servicesText("worktreeMainDeletionProhibited");
}

// One text covers several causes (changes, local work, a lock, unverified commits), so it does not
// tell the user which of them applied.
std::string ServiceMessages::cleanupWorktreeUnsafe()
{
    return servicesText("cleanupWorktreeUnsafe");
}

std::string ServiceMessages::cleanupBranchInUse()
{
    return servicesText("cleanupBranchInUse");
}

// Reports a half-finished cleanup: the worktree folder is already gone and only the branch
// remains. The description ends the sentence after a colon with nothing following it, so it has to
// bring its own full stop.
std::string ServiceMessages::cleanupBranchNotRemoved(const std::string& errorDescription)
{
    return servicesText("cleanupBranchNotRemoved",
                        {errorDescription});
}

std::string ServiceMessages::commandEmpty()
{
    return servicesText("commandEmpty");
}

std::string ServiceMessages::commandFailed()
{
    return servicesText("commandFailed");
}

// Reports that a command ran, unlike its neighbours, which report failures.
std::string ServiceMessages::commandRan(const std::string& commandName)
{
    return servicesText("commandRan", {commandName});
}

std::string ServiceMessages::executableNotFound(const std::string& commandName)
{
    return servicesText("executableNotFound", {commandName});
}

std::string ServiceMessages::fileObservationFailed()
{
    return servicesText("fileObservationFailed");
}

// `BrakelConfigurationService::load` pairs this text with the file's path in its `Invalid` result,
// which is why the text itself names no file.
std::string ServiceMessages::brakelBranchPrefixInvalid()
{
    return servicesText("brakelBranchPrefixInvalid");
}

std::string ServiceMessages::brakelBootstrapProgramEmpty()
{
    return servicesText("brakelBootstrapProgramEmpty");
}

std::string ServiceMessages::hostingRateLimited()
{
    return servicesText("hostingRateLimited");
}

std::string ServiceMessages::hostingAuthenticationExpired()
{
    return servicesText("hostingAuthenticationExpired");
}

std::string ServiceMessages::hostingAccessDenied()
{
    return servicesText("hostingAccessDenied");
}

std::string ServiceMessages::hostingRepositoryUnavailable()
{
    return servicesText("hostingRepositoryUnavailable");
}

// The status is passed as a 64-bit integer to match the `%lld` in the table, unlike the `%@` used
// for strings. A status of 503 ends the sentence with "(HTTP 503)".
std::string ServiceMessages::hostingHttpRequestFailed(std::int64_t statusCode)
{
    return servicesText("hostingHttpRequestFailed",
                        {statusCode});
}

std::string ServiceMessages::hostingCliUnavailable(const std::string& programName)
{
    return servicesText("hostingCliUnavailable", {programName});
}

// Takes the service's name, not the program's, because the text itself adds "CLI": "GitHub" gives
// "GitHub CLI could not load this resource".
std::string ServiceMessages::hostingCliRequestFailed(const std::string& serviceName)
{
    return servicesText("hostingCliRequestFailed",
                        {serviceName});
}

std::string ServiceMessages::hostingAccountNameMissing()
{
    return servicesText("hostingAccountNameMissing");
}

std::string ServiceMessages::hostingAccountHostMismatch()
{
    return servicesText("hostingAccountHostMismatch");
}

// The text names GitHub outright instead of taking the service as an argument.
std::string ServiceMessages::hostingRepositoryNameInvalid()
{
    return servicesText("hostingRepositoryNameInvalid");
}

std::string ServiceMessages::hostingRequestLimitExceeded()
{
    return servicesText("hostingRequestLimitExceeded");
}

std::string ServiceMessages::hostingRequestTimedOut()
{
    return servicesText("hostingRequestTimedOut");
}

std::string ServiceMessages::hostingHostnameInvalid()
{
    return servicesText("hostingHostnameInvalid");
}

std::string ServiceMessages::hostingUrlInvalid()
{
    return servicesText("hostingUrlInvalid");
}

std::string ServiceMessages::hostingConnectionFailed()
{
    return servicesText("hostingConnectionFailed");
}

std::string ServiceMessages::hostingResponseInvalid()
{
    return servicesText("hostingResponseInvalid");
}

} // namespace tandril
