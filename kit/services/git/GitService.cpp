#include "services/git/GitService.h"

#include "services/git/GitCommandRunner.h"


namespace tandril {

GitService::GitService(std::string worktreesRootURL, std::string worktreePathTemplate,
                       EnvironmentOperation environment)
    : worktreesRootURL(std::move(worktreesRootURL)),
      worktreePathTemplate(std::move(worktreePathTemplate)),
      environment(std::move(environment))
{
}

std::string GitService::runGit(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    return GitCommandRunner(environment).output(arguments, std::move(stop));
}

bool GitService::gitSucceeds(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    return GitCommandRunner(environment).succeeds(arguments, std::move(stop));
}

std::string GitService::run(const GitCommand& command, std::stop_token stop) const
{
    return GitCommandRunner(environment).output(command, std::move(stop));
}

bool GitService::succeeds(const GitCommand& command) const
{
    return GitCommandRunner(environment).succeeds(command);
}

std::optional<std::string> GitService::probe(const GitCommand& command) const
{
    return GitCommandRunner(environment).probe(command);
}

std::string GitService::commandDirectory(const Repository& repository)
{
    return repository.location.primaryWorktreePath.value_or(repository.location.gitCommonDirectoryPath);
}

bool GitService::localBranchExists(const std::string& name, const std::string& directory) const
{
    return succeeds(GitCommand("show-ref").arg("--verify").arg("--quiet").prefixed("refs/heads/", name).in(directory));
}

bool GitService::remoteBranchExists(const std::string& name, const std::string& directory) const
{
    return succeeds(GitCommand("show-ref").arg("--verify").arg("--quiet").prefixed("refs/remotes/", name).in(directory));
}

bool GitService::commitExists(const std::string& revision, const std::string& directory) const
{
    return succeeds(GitCommand("rev-parse").arg("--verify").arg("--quiet").revision(revision + "^{commit}").in(directory));
}

} // namespace tandril
