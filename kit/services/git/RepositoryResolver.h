#pragma once

// Turning a chosen folder into a repository location: a standard repository's working tree or
// any folder inside it, a linked worktree, a ".git" folder, a bare repository, or a project
// folder holding a bare repository beside its worktrees (the Brakel layout).

#include "services/git/GitCommandRunner.h"

#include "core/Repository.h"
#include "core/RepositoryResolution.h"

#include <optional>
#include <string>
#include <utility>

namespace tandril {

class RepositoryResolver {
public:
    explicit RepositoryResolver(GitCommandRunner runner);

    RepositoryResolution repositoryLocation(const std::string& folder) const;
    Repository refreshLocation(const Repository& repository) const;
    // (project root path, worktree path)
    std::pair<std::string, std::string> worktreeTarget(const std::string& folder) const;

    std::string worktreeTopLevel(const std::string& folder) const;
    // Never fails: false when nothing is there, git fails or git cannot be started.
    bool isBareRepository(const std::string& folder) const;
    std::optional<RepositoryResolution> brakelProjectResolution(const std::string& folder) const;
    std::optional<RepositoryResolution> singleChildProjectResolution(const std::string& folder) const;

    // Points registrations whose worktree folders moved into `container` at them again. Never throws.
    void repairMovedWorktrees(const std::string& container, const std::string& gitDirectory) const;

private:
    GitCommandRunner runner_;
};

} // namespace tandril
