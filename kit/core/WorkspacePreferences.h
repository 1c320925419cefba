#pragma once

// The user's per-workspace preferences.

#include "core/FieldwiseDecoding.h"
#include "core/Json.h"
#include "core/TerminalSettings.h"
#include "core/Uuid.h"
#include "core/WorktreePathTemplate.h"

#include <set>
#include <string>
#include <string_view>

namespace tandril {

struct WorkspacePreferences {
    std::set<std::string> hiddenWorktreePaths;
    std::set<Uuid> collapsedRepositoryIDs;
    std::string worktreesRootPath = defaultWorktreesRootPath();
    std::string worktreePathTemplate = std::string(WorktreePathTemplate::defaultTemplate);
    TerminalSettings terminalSettings;

    bool operator==(const WorkspacePreferences&) const = default;

    // The folder ".worktrees" in the user's home folder.
    static std::string defaultWorktreesRootPath();

    // The root as a folder path (standardized form of `worktreesRootPath`).
    std::string worktreesRootURL() const;
    std::string worktreeDirectory(std::string_view repositoryName) const;
};

// All five keys are required; all five are written.
void fromJson(const Json& json, WorkspacePreferences& value);
Json toJson(const WorkspacePreferences& value);
// For stored preferences: the five keys field by field, the lists and the terminal settings
// element by element. Fails only when the text is not a JSON object.
FieldwiseDecoding<WorkspacePreferences> decodeWorkspacePreferencesFieldwise(std::string_view text);

} // namespace tandril
