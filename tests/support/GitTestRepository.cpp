/*
 * Builds throwaway repositories by running the real git through a shell, with an environment made
 * from scratch. The constructor makes the folder and its git configuration first, since each later
 * git run reads them. The repository builders go through git(), which throws on failure, so a
 * setup step that fails stops the steps after it. The fixture hands the same environment to the
 * service under test, so both see the same configuration.
 */
#include "support/GitTestRepository.h"

#include "core/PathForm.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tandril::testing {
namespace fs = std::filesystem;

GitSandbox::GitSandbox()
{
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string that
    // outlives the call.
    std::string pattern = (fs::temp_directory_path() / "tandril-git-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(made).string();
    fs::create_directories(root_ + "/home");
    write(root_ + "/home/.gitconfig",
          "[user]\n\tname = Test User\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n"
          "[advice]\n\tdetachedHead = false\n[protocol \"file\"]\n\tallow = always\n");
}

GitSandbox::~GitSandbox()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::map<std::string, std::string> GitSandbox::environment() const
{
    // LC_ALL=C keeps git's messages untranslated, so tests can compare their text.
    return {{"HOME", root_ + "/home"},
            {"PATH", "/usr/bin:/bin"},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_CONFIG_GLOBAL", root_ + "/home/.gitconfig"},
            {"LC_ALL", "C"}};
}

namespace {

std::string commandLine(const std::map<std::string, std::string>& environment, const std::string& directory,
                        const std::vector<std::string>& arguments)
{
    // env -i drops the inherited environment, so only the pairs added here reach git. Each pair
    // and argument is quoted as one shell word: the message "Change file.txt" arrives as a single
    // argument.
    std::string line = "env -i";
    for (const auto& [name, value] : environment) line += " " + shellQuoted(name + "=" + value);
    line += " /usr/bin/git -C " + shellQuoted(directory);
    for (const auto& argument : arguments) line += " " + shellQuoted(argument);
    return line;
}

} // namespace

std::string GitSandbox::git(const std::string& directory, const std::vector<std::string>& arguments) const
{
    // Standard error is merged in, so the returned text can hold git's warnings as well, in
    // addition to its final newline.
    std::string line = commandLine(environment(), directory, arguments) + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    // A git ended by a signal has no exit status and counts as failed too. The test is marked
    // failed before the throw, so it stays failed even if a caller catches the exception.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "git failed: " << line << "\n" << output;
        throw std::runtime_error("git failed");
    }
    return output;
}

bool GitSandbox::gitSucceeds(const std::string& directory, const std::vector<std::string>& arguments) const
{
    // Here a nonzero status is an answer, not a test failure, so the output is dropped.
    std::string line = commandLine(environment(), directory, arguments) + " >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string GitSandbox::makeRepository(const std::string& relative) const
{
    std::string folder = path(relative);
    fs::create_directories(folder);
    git(folder, {"init", "-q", "-b", "main"});
    write(folder + "/README", "hello\n");
    git(folder, {"add", "README"});
    git(folder, {"commit", "-q", "-m", "First"});
    return folder;
}

void GitSandbox::commit(const std::string& worktree, const std::string& file, const std::string& text) const
{
    // The text must differ from what is committed: a second call with the default file and text
    // leaves nothing to commit, git exits with 1 and git() throws.
    write(worktree + "/" + file, text + "\n");
    git(worktree, {"add", "--", file});
    git(worktree, {"commit", "-q", "-m", "Change " + file});
}

std::string GitSandbox::addOrigin(const std::string& repository, const std::string& relative) const
{
    std::string remote = path(relative);
    fs::create_directories(remote);
    git(remote, {"init", "-q", "--bare", "-b", "main"});
    git(repository, {"remote", "add", "origin", remote});
    // Needs a commit on main to push; -u makes main track origin/main.
    git(repository, {"push", "-q", "-u", "origin", "main"});
    return remote;
}

std::string GitSandbox::makeBrakelProject(const std::string& relative, const char* configuration) const
{
    std::string folder = path(relative);
    std::string name = lastPathComponent(folder);
    // A bare repository has no working tree to commit in, so the commit is made in a seed beside
    // the project and cloned. For "work/demo" the seed is "work/demo-seed", removed afterwards,
    // and the result is "work/demo/demo.git".
    std::string seed = path(relative + "-seed");
    fs::create_directories(seed);
    git(seed, {"init", "-q", "-b", "main"});
    write(seed + "/README", "seed\n");
    git(seed, {"add", "README"});
    git(seed, {"commit", "-q", "-m", "Seed"});
    fs::create_directories(folder);
    git(root_, {"clone", "-q", "--bare", seed, folder + "/" + name + ".git"});
    fs::remove_all(seed);
    // An empty string still creates the file; only a null pointer leaves it out.
    if (configuration != nullptr) write(folder + "/.brakelrc", configuration);
    return folder;
}

void GitSandbox::write(const std::string& file, const std::string& text) const
{
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << text;
}

std::string GitSandbox::read(const std::string& file) const
{
    // A file that can't be opened reads as empty text, the same as an empty file.
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

GitServiceFixture::GitServiceFixture()
    : service(sandbox.path("worktrees"), "{repo}", [env = sandbox.environment(), runs = gitRuns] {
          ++*runs;
          return env;
      })
{
}

Repository GitServiceFixture::repositoryAt(const std::string& folder) const
{
    RepositoryResolution resolution = service.repositoryLocation(folder);
    // Each call draws a new random id, so two calls for one folder give repositories with
    // different ids.
    return Repository(Uuid::random(), resolution.name, resolution.location);
}

std::string GitServiceFixture::addWorktree(const std::string& repository, const std::string& folder,
                                           const std::string& branch) const
{
    std::string path = sandbox.path(folder);
    // `repository` is a full path, while `folder` is relative to the sandbox. The branch must not
    // exist yet, or -b makes git fail.
    sandbox.git(repository, {"worktree", "add", "-q", "-b", branch, path});
    return path;
}

} // namespace tandril::testing
