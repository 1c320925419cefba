#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

// Where mise keeps its configuration inside a project: the candidate configuration files of a
// worktree in rising precedence for the active mise environments, and the names to watch.
// Only the conf.d folders are looked at on disk; every other path is a candidate whether or
// not it exists.
class MiseConfigDiscovery {
public:
    // The environments given, or, when none are given, those of MISE_ENV (comma-separated);
    // either way only non-empty names free of "/" and "\" are kept, untrimmed.
    explicit MiseConfigDiscovery(std::optional<std::vector<std::string>> environments = std::nullopt);

    const std::vector<std::string>& environments() const { return environments_; }

    // Worktree-relative paths, lowest precedence first.
    std::vector<std::string> configurationFiles(const std::string& worktreePath, std::stop_token stop = {}) const;
    // The configuration files, then the subfolders of the three conf.d folders.
    std::vector<std::string> watchedFileNames(const std::string& worktreePath, std::stop_token stop = {}) const;
    // The 21 names watched before anything is known of the worktree.
    static const std::vector<std::string>& defaultWatchedNames();

    static std::vector<std::string> confDFolders(const std::string& worktreePath, const std::string& folder,
                                                 std::stop_token stop = {});
    static std::vector<std::string> confDFiles(const std::string& worktreePath, const std::string& folder,
                                               std::stop_token stop = {});
    std::vector<std::string> environmentFiles(const std::string& environment, bool local,
                                              const std::string& worktreePath, std::stop_token stop = {}) const;

    static constexpr const char* configurationFolders[] = {".config/mise", ".mise", "mise"};

private:
    std::vector<std::string> environments_;
};

} // namespace tandril
