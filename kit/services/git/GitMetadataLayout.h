#pragma once

// Where a repository keeps the git metadata that the live updates watch, asked of git itself:
// git's path queries know a ".git" folder, a ".git" file that points elsewhere, linked worktrees
// and both reference formats, so nothing here composes those paths.

#include "services/git/GitCommandRunner.h"
#include "services/git/GitObservationPaths.h"

#include "core/Repository.h"

#include <stop_token>

namespace tandril {

class GitMetadataLayout {
public:
    explicit GitMetadataLayout(GitCommandRunner runner);

    // One query for the repository, then one per existing non-bare worktree, one after the other.
    GitObservationPaths observationPaths(const Repository& repository, std::stop_token stop = {}) const;

private:
    GitCommandRunner runner_;
};

} // namespace tandril
