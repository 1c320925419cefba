#pragma once

// Copilot CLI sessions: one folder per session below ~/.copilot/session-state, each with an event
// log "events.jsonl".

#include "core/Json.h"
#include "services/chats/IndexedChatMetadata.h"

#include <optional>
#include <string>

namespace tandril {

struct CopilotChatMetadataReducer {
    std::optional<std::string> cwd;
    std::optional<std::string> sessionID;
    std::optional<std::string> title;  // latest, normalized and truncated
    std::optional<std::string> prompt; // first, normalized and truncated
    std::optional<Date> updatedAt;     // latest event time

    void consume(const Json& event);

    bool operator==(const CopilotChatMetadataReducer&) const = default;
};

// The chat of an event log the reducer has consumed; none without a session id.
std::optional<IndexedChatMetadata> copilotChatMetadata(const std::string& path,
                                                       const CopilotChatMetadataReducer& reducer);

} // namespace tandril
