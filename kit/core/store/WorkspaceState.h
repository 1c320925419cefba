#pragma once

// The single-document form of the whole workspace that preceded the database. It is only
// read, once, when the legacy file is imported.

#include "core/Json.h"
#include "core/Repository.h"
#include "core/RepositoryCommand.h"
#include "core/TerminalSettings.h"
#include "core/Uuid.h"
#include "core/WorkspacePreferences.h"
#include "core/WorkspaceTool.h"
#include "core/store/WorkspaceDatabaseState.h"

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandril {

struct WorkspaceState {
    static constexpr std::int64_t currentSchemaVersion = 2;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<Repository> repositories;
    std::vector<WorkspaceTool> tools;
    std::vector<RepositoryCommand> repositoryCommands;
    std::set<std::string> hiddenWorktreePaths;
    std::set<Uuid> collapsedRepositoryIDs;
    std::string worktreesRootPath = WorkspacePreferences::defaultWorktreesRootPath();
    std::string worktreePathTemplate = "{repo}";
    TerminalSettings terminalSettings;

    WorkspaceState() = default;
    // The eight content fields; the schema version is the current one.
    WorkspaceState(std::vector<Repository> repositories, std::vector<WorkspaceTool> tools,
                   std::vector<RepositoryCommand> repositoryCommands, std::set<std::string> hiddenWorktreePaths,
                   std::set<Uuid> collapsedRepositoryIDs, std::string worktreesRootPath,
                   std::string worktreePathTemplate, TerminalSettings terminalSettings);

    WorkspaceDatabaseState databaseState() const;
    WorkspacePreferences preferences() const;
    std::string worktreesRootURL() const;
    std::string worktreeDirectory(std::string_view repositoryName) const;

    // "WorkspaceState.json" in the application's data folder.
    static std::string defaultFileURL();
    // The application's data folder: the one the application sets at start-up (the
    // platform's own), else "Tandril" under XDG_DATA_HOME or ~/.local/share.
    static void setApplicationDataFolder(std::string folder);
    static std::string applicationDataFolder();

    bool operator==(const WorkspaceState&) const = default;
};

// The two failures of reading the document's schema version.
class WorkspaceStateCodingError : public std::exception {
public:
    struct InvalidSchemaVersion {
        std::int64_t version;
        bool operator==(const InvalidSchemaVersion&) const = default;
    };
    struct UnsupportedSchemaVersion {
        std::int64_t found;
        std::int64_t supported;
        bool operator==(const UnsupportedSchemaVersion&) const = default;
    };
    using Case = std::variant<InvalidSchemaVersion, UnsupportedSchemaVersion>;

    explicit WorkspaceStateCodingError(Case errorCase);
    const Case& errorCase() const { return case_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const WorkspaceStateCodingError& other) const { return case_ == other.case_; }

private:
    Case case_;
    std::string message_;
};

// Every key may be missing or null and takes its default; the result carries version 2.
void fromJson(const Json& json, WorkspaceState& value);
// Writes all nine keys.
Json toJson(const WorkspaceState& value);

} // namespace tandril
