#include "services/git/GitService.h"


namespace tandril {

GitService::GitService(std::string worktreesRootURL, std::string worktreePathTemplate,
                       EnvironmentOperation environment)
    : worktreesRootURL(std::move(worktreesRootURL)),
      worktreePathTemplate(std::move(worktreePathTemplate)),
      environment(std::move(environment))
{
}

namespace {

SubprocessRequest gitRequest(const GitService& service, const std::vector<std::string>& arguments, bool capture)
{
    SubprocessRequest request;
    request.executable = GitService::gitPath;
    request.arguments = arguments;
    // Asked anew on every run; caching is the provider's business.
    request.environment = service.environment ? service.environment() : ProcessEnvironment{};
    request.standardOutput =
        capture ? SubprocessOutput::capture(GitService::outputLimit) : SubprocessOutput::discard();
    request.standardError = capture ? SubprocessOutput::capture(GitService::outputLimit) : SubprocessOutput::discard();
    request.grouping = SubprocessRequest::Grouping::newSession;
    request.ending = SubprocessRequest::Ending::killGroup;
    return request;
}

} // namespace

std::string GitService::runGit(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    SubprocessResult result = Subprocess::run(gitRequest(*this, arguments, true), std::move(stop));
    if (result.succeeded()) return std::move(result.standardOutput);
    // Standard error, even one that holds only a newline, wins over standard output.
    throw GitError::commandFailed(result.standardError.empty() ? std::move(result.standardOutput)
                                                               : std::move(result.standardError));
}

bool GitService::gitSucceeds(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    return Subprocess::run(gitRequest(*this, arguments, false), std::move(stop)).succeeded();
}

std::string GitService::commandDirectory(const Repository& repository)
{
    return repository.location.primaryWorktreePath.value_or(repository.location.gitCommonDirectoryPath);
}

bool GitService::localBranchExists(const std::string& name, const std::string& directory) const
{
    return gitSucceeds({"-C", directory, "show-ref", "--verify", "--quiet", "refs/heads/" + name});
}

bool GitService::remoteBranchExists(const std::string& name, const std::string& directory) const
{
    return gitSucceeds({"-C", directory, "show-ref", "--verify", "--quiet", "refs/remotes/" + name});
}

bool GitService::commitExists(const std::string& revision, const std::string& directory) const
{
    return gitSucceeds({"-C", directory, "rev-parse", "--verify", "--quiet", revision + "^{commit}"});
}

} // namespace tandril
