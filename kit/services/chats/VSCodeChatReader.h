#pragma once

// VS Code chat sessions: every workspace VS Code opened has a storage folder with a
// "workspace.json" naming its folders and a "chatSessions" folder with one file per session, a
// whole JSON document or a JSON Lines log of mutations. Only titles, prompts, times, agent ids
// and folders are kept of a session.

#include "core/Json.h"
#include "services/chats/IndexedChatMetadata.h"

#include <optional>
#include <string>
#include <vector>

namespace tandril {

// Whole VS Code documents beyond this are not read: their chat keeps what it had.
inline constexpr std::uint64_t vscodeDocumentLimit = 134'217'728;

struct VSCodeWorkspaceFolders {
    std::vector<std::string> paths;                // absolute, not percent-encoded
    std::optional<std::string> configurationPath; // the multi-root workspace file it names

    bool operator==(const VSCodeWorkspaceFolders&) const = default;
};

// The local folder path of a "file" URL value (host absent, empty or "localhost").
std::optional<std::string> vscodeFileURL(const Json& value);

VSCodeWorkspaceFolders readVSCodeWorkspacePaths(const std::string& workspaceJSONPath);

// The value reduced to what a session's chat needs; `path` holds keys (strings) and indices
// (integers) from the session root. None stays none.
std::optional<Json> prunedVSCodeValue(const std::optional<Json>& value, const Json& path);

bool isRelevantVSCodePatchPath(const Json& path);

struct VSCodeChatMetadataReducer {
    std::optional<Json> state;

    void consume(const Json& record);
    std::optional<IndexedChatMetadata> metadata(const std::string& sessionFilePath,
                                                const std::vector<std::string>& workspacePaths) const;

    bool operator==(const VSCodeChatMetadataReducer&) const = default;
};

// Parses one session log record, dropping what the reducer would prune while parsing.
bool parseVSCodeSessionRecord(std::string_view text, Json& record);

// A session file that is one whole JSON5 document; none when unreadable or no session.
std::optional<IndexedChatMetadata> readVSCodeSession(const std::string& sessionFilePath,
                                                     const std::vector<std::string>& workspacePaths);

// Session files of a session folder listing: every "jsonl" entry, and a "json" entry only when no
// "jsonl" entry has its stem; listing order kept.
std::vector<std::string> vscodeSessionFileNames(const std::vector<std::string>& entries);

} // namespace tandril
