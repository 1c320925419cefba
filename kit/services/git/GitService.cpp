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

// git takes an empty "-C" folder as its own working folder and a relative one from there: a
// record without usable paths would act on whatever repository the process happens to be in.
void refuseUnusableFolder(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-C") {
            const std::string& folder = arguments[i + 1];
            if (folder.empty() || folder.front() != '/') throw GitError::repositoryNotFound(folder);
            return;
        }
        if (!arguments[i].starts_with("-")) return;
    }
}

} // namespace

std::string GitService::runGit(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    refuseUnusableFolder(arguments);
    SubprocessResult result = Subprocess::run(gitRequest(*this, arguments, true), std::move(stop));
    if (result.succeeded()) return std::move(result.standardOutput);
    // Standard error, even one that holds only a newline, wins over standard output.
    throw GitError::commandFailed(result.standardError.empty() ? std::move(result.standardOutput)
                                                               : std::move(result.standardError));
}

bool GitService::gitSucceeds(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    refuseUnusableFolder(arguments);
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
    return gitSucceeds({"-C", directory, "rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"});
}

} // namespace tandril
