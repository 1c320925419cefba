#pragma once

// Which agent chat sessions belong to each worktree path. The index reads the logs of four agents
// under the home folder (Claude, Codex, Copilot CLI, VS Code chat) and keeps what it learned, so
// a later call only looks at what changed: an unchanged file costs one attribute read, a file that
// only grew is read on from where the last read stopped, and answers stay sorted per worktree
// until one of its chats changes. Nothing is written and nothing is persisted.
//
// Its operations run one at a time (one lock); all file work happens inside the calls.

#include "services/chats/ChatFileFingerprint.h"
#include "services/chats/ChatJSONLCursor.h"
#include "services/chats/ClaudeChatReader.h"
#include "services/chats/CodexChatReader.h"
#include "services/chats/CopilotChatReader.h"
#include "services/chats/IndexedChatMetadata.h"
#include "services/chats/VSCodeChatReader.h"
#include "services/watch/FileWatchScope.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace tandril {

// Which agent, and which folder, a log file was found through.
struct ChatFileSource {
    enum class Kind { claude, vscode, codex, copilot };
    Kind kind = Kind::claude;
    std::string folder; // the Claude project folder or the VS Code workspace storage folder

    static ChatFileSource claude(std::string folder) { return {Kind::claude, std::move(folder)}; }
    static ChatFileSource vscode(std::string folder) { return {Kind::vscode, std::move(folder)}; }
    static ChatFileSource codex() { return {Kind::codex, {}}; }
    static ChatFileSource copilot() { return {Kind::copilot, {}}; }

    bool operator==(const ChatFileSource&) const = default;
};

// The reducer and cursor with which reading a growing log resumes.
struct IncrementalChatState {
    struct Claude {
        ClaudeChatMetadataReducer reducer;
        ChatJSONLCursor cursor;
    };
    struct Copilot {
        CopilotChatMetadataReducer reducer;
        ChatJSONLCursor cursor;
    };
    struct VSCode {
        VSCodeChatMetadataReducer reducer;
        ChatJSONLCursor cursor;
    };
    std::variant<Claude, Copilot, VSCode> value;
};

struct CachedChatFile {
    ChatFileFingerprint fingerprint;
    ChatFileSource source;
    std::optional<IndexedChatMetadata> metadata;
    std::optional<IncrementalChatState> incrementalState;
    std::optional<ChatAppendCheckpoint> checkpoint;
    // Codex: the working directory is known and need not be read again while the file only grows.
    bool codexMetadataIsCurrent = false;
};

struct CachedChatWorkspace {
    std::optional<ChatFileFingerprint> fingerprint; // of "workspace.json"
    std::optional<std::string> configurationPath;   // the multi-root workspace file, normalized
    std::optional<ChatFileFingerprint> configurationFingerprint;
    std::vector<std::string> paths; // the workspace's folders, standardized
};

class IncrementalChatIndex {
public:
    using ChatTable = std::map<std::string, std::vector<ChatSession>>;

    // `xdgConfigHome`: the value of XDG_CONFIG_HOME, where VS Code keeps its user data (none,
    // empty or relative: "~/.config").
    explicit IncrementalChatIndex(const std::string& home, const std::optional<std::string>& xdgConfigHome = std::nullopt);

    // The chats of each requested worktree path (keys exactly as given, also for empty lists).
    // A first call, or one with `reconcile`, scans everything; later calls look only at the
    // changed paths. None when stopped: no answer, which must not be taken for "no chats".
    std::optional<ChatTable> chats(const std::set<std::string>& worktreePaths, const std::set<std::string>& changedPaths,
                                   bool reconcile, std::stop_token stop = {});

    // What a watcher must observe so that every change that matters is reported.
    FileWatchScope watchRoots() const;

    // The folder VS Code keeps its user data in: ${XDG_CONFIG_HOME:-$HOME/.config}.
    static std::string vscodeConfigurationFolder(const std::string& home, const std::optional<std::string>& xdgConfigHome);
    // Where VS Code keeps its workspace storage below that folder, stable build first.
    static std::vector<std::string> vscodeStorageRelativePaths();

    // The number of files the index keeps reading state for, by agent (for tests and benchmarks).
    std::size_t keptVSCodeStates() const;

private:
    // Helpers of one call; all run under the lock.
    std::vector<std::string> trackWorktreePaths(const std::set<std::string>& requested);
    void scanAllRoots(std::stop_token stop);
    void applyChange(const std::string& changed, std::stop_token stop);
    void scanClaudeDirectory(const std::string& folder, std::stop_token stop);
    void scanCodexPath(const std::string& path, std::stop_token stop);
    void scanCopilotSessions(const std::string& changed, std::stop_token stop);
    void syncListedFiles(const std::vector<std::string>& files, const std::string& root, const ChatFileSource& source,
                         std::stop_token stop);
    void storeFile(std::optional<CachedChatFile> entry, const std::string& path);
    void indexFile(const std::string& path, const ChatFileSource& source, std::stop_token stop);
    void indexNormalizedFile(const std::string& path, const ChatFileSource& source, std::stop_token stop);
    void reloadCodexIndex(std::stop_token stop);
    void touchVSCodeCursor(const std::string& path);
    std::vector<std::string> vscodeStorageRoots() const;
    void scanVSCodeStorage(const std::string& root, const std::optional<std::string>& changed, std::stop_token stop);
    void scanVSCodeWorkspace(const std::string& folder, std::stop_token stop);
    void refreshVSCodeWorkspace(const std::string& folder);
    std::optional<ChatTable> sessionsByWorktreePath(const std::set<std::string>& requested, std::stop_token stop);
    std::string homePath(const std::string& relative) const;

    mutable std::mutex mutex_;
    std::string home_;
    std::string vscodeConfigurationFolder_;
    bool initialized_ = false;
    std::map<std::string, std::set<std::string>> claudeDirectories_;
    std::set<std::string> trackedWorktreePaths_;
    std::map<std::string, CachedChatFile> files_;
    std::map<std::string, std::set<std::string>> filesByWorktreePath_;
    std::map<std::string, std::vector<ChatSession>> sortedSessionsByWorktreePath_;
    std::map<std::string, CachedChatWorkspace> workspaces_;
    std::optional<ChatFileFingerprint> codexIndexFingerprint_;
    std::map<std::string, IndexedCodexSession> codexIndex_;
    std::vector<std::string> vscodeCursorOrder_;
};

} // namespace tandril
