#pragma once

// Every localized text of the services library, one accessor per key. Texts come from the
// library's own table (kit/services/ServicesStrings.cpp).

#include "core/Localized.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The services library's English texts, sorted by key.
LocalizedStrings servicesStrings();

inline std::string servicesText(std::string_view key, const std::vector<LocalizedArgument>& arguments = {})
{
    return localized(LocalizedTable::services, servicesStrings(), key, arguments);
}

struct ServiceMessages {
    // Git service failures.
    static std::string gitCommandFailed();
    static std::string gitRepositoryMissing(const std::string& path);
    // The candidate paths, joined here with ", ".
    static std::string gitBareRepositoriesAmbiguous(const std::vector<std::string>& paths);
    static std::string worktreeNameInvalid(const std::string& name);
    static std::string gitBranchNameInvalid(const std::string& branchName);
    static std::string gitBranchAlreadyExists(const std::string& branchName);
    static std::string gitLocalBranchMissing(const std::string& branchName);
    static std::string gitRemoteBranchMissing(const std::string& remoteBranchName);
    static std::string gitBranchAlreadyCheckedOut(const std::string& branchName, const std::string& worktreePath);
    static std::string gitCommitUnresolved(const std::string& startingPoint);
    static std::string worktreeDestinationExists(const std::string& path);
    static std::string gitPrimaryWorktreeMissing();
    static std::string worktreeNameRequired();
    static std::string gitBranchNameRequired();
    static std::string gitStartingPointRequired();
    static std::string worktreeDestinationOutsideRoot();
    static std::string worktreeDestinationIsBareRepository();
    static std::string worktreeMainDeletionProhibited();

    // Worktree cleanup refusals.
    static std::string cleanupWorktreeUnsafe();
    static std::string cleanupBranchInUse();
    static std::string cleanupBranchNotRemoved(const std::string& errorDescription);

    // Repository commands.
    static std::string commandEmpty();
    static std::string commandFailed();
    static std::string commandRan(const std::string& commandName);

    // Tool discovery.
    static std::string executableNotFound(const std::string& commandName);

    // File observation.
    static std::string fileObservationFailed();

    // Brakel configuration.
    static std::string brakelBranchPrefixInvalid();
    static std::string brakelBootstrapProgramEmpty();

    // Hosting service failures.
    static std::string hostingRateLimited();
    static std::string hostingAuthenticationExpired();
    static std::string hostingAccessDenied();
    static std::string hostingRepositoryUnavailable();
    static std::string hostingHttpRequestFailed(std::int64_t statusCode);
    // The command-line program's name ("gh" or "glab").
    static std::string hostingCliUnavailable(const std::string& programName);
    // The service's name ("GitHub" or "GitLab").
    static std::string hostingCliRequestFailed(const std::string& serviceName);
    static std::string hostingAccountNameMissing();
    static std::string hostingAccountHostMismatch();
    static std::string hostingRepositoryNameInvalid();
    static std::string hostingRequestLimitExceeded();
    static std::string hostingRequestTimedOut();
    static std::string hostingHostnameInvalid();
    static std::string hostingUrlInvalid();
    static std::string hostingConnectionFailed();
    static std::string hostingResponseInvalid();
};

} // namespace tandril
