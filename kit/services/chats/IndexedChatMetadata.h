#pragma once

#include "core/ChatSession.h"

#include <string>
#include <vector>

namespace tandril {

// What one agent chat file yields: the chat and the worktree paths it belongs to.
struct IndexedChatMetadata {
    ChatSession session;
    std::vector<std::string> worktreePaths;
    // The paths are the folders of the chat's VS Code workspace and follow that workspace.
    bool usesWorkspacePaths = false;
    // The paths are the tracked worktrees of the transcript's Claude project folder and follow them.
    bool usesClaudeDirectoryPaths = false;

    bool operator==(const IndexedChatMetadata&) const = default;
};

} // namespace tandril
