#pragma once

// Codex sessions: one JSON Lines file per session below ~/.codex/sessions (and
// archived_sessions), with the session index ~/.codex/session_index.jsonl giving display names
// and update times.

#include "core/ChatSession.h"

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

struct IndexedCodexSession {
    std::string id;
    std::string title; // the id when the index names none
    Date updatedAt{};  // the distant past when missing or unreadable

    bool operator==(const IndexedCodexSession&) const = default;
};

struct CodexSessionMeta {
    std::optional<std::string> workingDirectory;
    // An automatic review session, never listed.
    bool isReview = false;
};

// Reads up to the first "session_meta" record with a string "cwd".
CodexSessionMeta readCodexSessionMeta(const std::string& path, std::stop_token stop = {});

// One entry per id (the last record of an id wins), sorted by id.
std::vector<IndexedCodexSession> readCodexSessionIndex(const std::string& path, std::stop_token stop = {});

// The first UUID-shaped substring of a file stem.
std::optional<std::string> codexSessionUUID(const std::string& stem);

// The chat of a session file (its path and stem) with the given file date and index entries.
ChatSession codexChatSession(const std::string& path, const Date& fileDate,
                             const std::map<std::string, IndexedCodexSession>& index);

} // namespace tandril
