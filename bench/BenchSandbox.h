#pragma once

// A temporary folder for the benchmarks' repositories. git and shells run with the folder's own
// HOME and git configuration and nothing inherited, so the user's setup never skews a figure.

#include "core/PathForm.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tandril::bench {

class BenchSandbox {
public:
    BenchSandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tandril-bench-XXXXXX").string();
        root = std::filesystem::canonical(::mkdtemp(pattern.data())).string();
        std::filesystem::create_directories(root + "/home");
        write(root + "/home/.gitconfig",
              "[user]\n\tname = Bench\n\temail = bench@example.com\n[init]\n\tdefaultBranch = main\n");
    }
    // A lasting sandbox in `folder` (made when missing), left in place afterwards.
    explicit BenchSandbox(const std::string& folder) : keep_(true)
    {
        std::filesystem::create_directories(folder + "/home");
        root = std::filesystem::canonical(folder).string();
        write(root + "/home/.gitconfig",
              "[user]\n\tname = Bench\n\temail = bench@example.com\n[init]\n\tdefaultBranch = main\n");
    }
    ~BenchSandbox()
    {
        if (keep_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    BenchSandbox(const BenchSandbox&) = delete;
    BenchSandbox& operator=(const BenchSandbox&) = delete;

    std::map<std::string, std::string> environment() const
    {
        return {{"HOME", root + "/home"}, {"PATH", "/usr/bin:/bin"}, {"GIT_CONFIG_NOSYSTEM", "1"},
                {"GIT_CONFIG_GLOBAL", root + "/home/.gitconfig"}, {"LC_ALL", "C"}};
    }

    // Runs a shell command line in the sandbox's environment; a failure ends the benchmark.
    void shell(const std::string& command) const
    {
        std::string line = "env -i";
        for (const auto& [name, value] : environment()) line += " " + shellQuoted(name + "=" + value);
        line += " /bin/sh -c " + shellQuoted(command) + " >/dev/null 2>&1";
        const int status = std::system(line.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            std::exit(1);
        }
    }

    void git(const std::string& directory, const std::vector<std::string>& arguments) const
    {
        std::string command = "/usr/bin/git -C " + shellQuoted(directory);
        for (const auto& argument : arguments) command += " " + shellQuoted(argument);
        shell(command);
    }

    void commit(const std::string& worktree, const std::string& file) const
    {
        write(worktree + "/" + file, file);
        git(worktree, {"add", file});
        git(worktree, {"commit", "-q", "-m", file});
    }

    static void write(const std::string& file, const std::string& text)
    {
        std::ofstream(file, std::ios::trunc) << text;
    }

    std::string root;

private:
    bool keep_ = false;
};

} // namespace tandril::bench
