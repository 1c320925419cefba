#pragma once

// A temporary folder with real git repositories for the git service tests. git runs with its own
// HOME and global configuration inside the folder, so the user's configuration is never read or
// touched.

#include "core/Repository.h"
#include "services/git/GitService.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace tandril::testing {

class GitSandbox {
public:
    GitSandbox();
    ~GitSandbox();
    GitSandbox(const GitSandbox&) = delete;
    GitSandbox& operator=(const GitSandbox&) = delete;

    // The sandbox folder, symbolic links resolved (so paths compare with git's).
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // The environment git gets in the tests: sandbox HOME and configuration, nothing inherited.
    std::map<std::string, std::string> environment() const;

    // Runs git; fails the current test when git fails. Returns standard output.
    std::string git(const std::string& directory, const std::vector<std::string>& arguments) const;
    // Runs git and returns whether it exited with status 0.
    bool gitSucceeds(const std::string& directory, const std::vector<std::string>& arguments) const;

    // A standard repository with one commit on "main" (file README).
    std::string makeRepository(const std::string& relative) const;
    // A commit that changes (or creates) `file` in `worktree`.
    void commit(const std::string& worktree, const std::string& file = "file.txt", const std::string& text = "x") const;
    // A bare repository that serves as the remote "origin" of `repository`, with main pushed.
    std::string addOrigin(const std::string& repository, const std::string& relative) const;
    // The Brakel layout: folder `name` holding "name.git" (bare, one commit on main) and,
    // optionally, a ".brakelrc" with `configuration`.
    std::string makeBrakelProject(const std::string& relative, const char* configuration = nullptr) const;

    void write(const std::string& file, const std::string& text) const;
    std::string read(const std::string& file) const;

private:
    std::string root_;
};

// A sandbox and a git service whose environment is the sandbox's; counts the git runs.
class GitServiceFixture {
public:
    GitServiceFixture();

    GitSandbox sandbox;
    std::shared_ptr<std::atomic<int>> gitRuns = std::make_shared<std::atomic<int>>(0);
    GitService service;

    // The folder new worktrees of template repositories go below.
    std::string worktreesRoot() const { return sandbox.path("worktrees"); }
    // A repository as the workspace would hold it after adding `folder`.
    Repository repositoryAt(const std::string& folder) const;
    // A linked worktree on a new branch.
    std::string addWorktree(const std::string& repository, const std::string& folder, const std::string& branch) const;
};

} // namespace tandril::testing
