#pragma once

// Claude transcripts: one JSON Lines file per session in a project folder under
// ~/.claude/projects, named after the session. Read for the working directory, a title and the
// identifier the command line resumes with.

#include "core/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace tandril {

struct ClaudeChatTitleReducer {
    std::optional<std::string> firstUserPrompt; // normalized, held to title length
    std::optional<std::string> aiTitle;         // latest, normalized and truncated
    std::optional<std::string> customTitle;     // latest, normalized and truncated

    void consume(const Json& record);
    // The custom title, else the AI title, else the first prompt truncated, else the fallback.
    std::string title(const std::string& fallback) const;

    bool operator==(const ClaudeChatTitleReducer&) const = default;
};

struct ClaudeChatMetadataReducer {
    ClaudeChatTitleReducer titleReducer;
    std::optional<std::string> workingDirectory; // the first absolute "cwd", as written

    void consume(const Json& record);

    bool operator==(const ClaudeChatMetadataReducer&) const = default;
};

// The project folder names under which the transcripts of a worktree path may be filed, first
// occurrence kept.
std::vector<std::string> claudeProjectDirectoryNames(const std::string& path);

} // namespace tandril
