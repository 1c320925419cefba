/*
 * Turns Codex session files into chats. A session file supplies its working directory and whether
 * it is a review, the session index supplies titles and update times, and the file name supplies
 * the identifier that links the two. codexChatSession joins them from the values it is given,
 * without reading the session's records, so a reloaded index can be applied to files read earlier.
 */
#include "services/chats/CodexChatReader.h"

#include "services/chats/ChatFiles.h"
#include "services/chats/ChatJSONLCursor.h"

#include <algorithm>

namespace tandril {

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Tests for 8-4-4-4-12 hex digits of either case, checking the bounds before each character. What
// follows the 36th character is not looked at, so a longer run of digits still matches.
bool isUUIDAt(const std::string& text, std::size_t at)
{
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t position = at;
    for (std::size_t group = 0; group < 5; ++group) {
        if (group > 0) {
            if (position >= text.size() || text[position] != '-') return false;
            ++position;
        }
        for (std::size_t i = 0; i < groups[group]; ++i, ++position) {
            if (position >= text.size() || !isHex(text[position])) return false;
        }
    }
    return true;
}

} // namespace

CodexSessionMeta readCodexSessionMeta(const std::string& path, std::stop_token stop)
{
    CodexSessionMeta meta;
    ChatJSONLCursor cursor;
    readRecordsWhile(
        path, cursor, chatRecordLimit,
        [&meta](Json& record) {
            auto type = record.find("type");
            if (type == record.end() || !type->is_string() || type->get_ref<const std::string&>() != "session_meta") {
                // True asks for the next record and false ends the read, so a long session is read
                // no further than its header.
                return true;
            }
            auto payload = record.find("payload");
            if (payload == record.end() || !payload->is_object()) return true;
            auto cwd = payload->find("cwd");
            // A header without a string directory is passed over like any other record, and a
            // later one may still supply it.
            if (cwd == payload->end() || !cwd->is_string()) return true;
            meta.workingDirectory = cwd->get<std::string>();
            auto threadSource = payload->find("thread_source");
            // Either mark is enough: the thread source text, or "guardian" nested under source,
            // subagent, other. The source may also be something other than an object, hence the
            // checks at each level.
            bool review = threadSource != payload->end() && threadSource->is_string() &&
                          threadSource->get_ref<const std::string&>() == "guardian_review";
            auto source = payload->find("source");
            if (!review && source != payload->end() && source->is_object()) {
                auto subagent = source->find("subagent");
                if (subagent != source->end() && subagent->is_object()) {
                    auto other = subagent->find("other");
                    review = other != subagent->end() && other->is_string() &&
                             other->get_ref<const std::string&>() == "guardian";
                }
            }
            meta.isReview = review;
            return false;
        },
        stop);
    return meta;
}

std::vector<IndexedCodexSession> readCodexSessionIndex(const std::string& path, std::stop_token stop)
{
    // The key order of the map gives the sorted result, and writing to the same key lets a later
    // record replace an earlier one.
    std::map<std::string, IndexedCodexSession> entries;
    ChatJSONLCursor cursor;
    readRecords(
        path, cursor, chatRecordLimit,
        [&entries](Json& record) {
            auto id = record.find("id");
            if (id == record.end() || !id->is_string()) return;
            IndexedCodexSession entry;
            entry.id = id->get<std::string>();
            auto name = record.find("thread_name");
            entry.title = name != record.end() && name->is_string() && !name->get_ref<const std::string&>().empty()
                              ? name->get<std::string>()
                              : entry.id;
            entry.updatedAt = distantPast;
            auto updated = record.find("updated_at");
            if (updated != record.end() && updated->is_string()) {
                if (auto date = parseInternetDateTime(updated->get_ref<const std::string&>())) entry.updatedAt = *date;
            }
            // The subscript takes its copy of the id before the assignment moves the entry, since
            // std::move by itself moves nothing.
            entries[entry.id] = std::move(entry);
        },
        stop);
    std::vector<IndexedCodexSession> sorted;
    sorted.reserve(entries.size());
    for (auto& [id, entry] : entries) sorted.push_back(std::move(entry));
    return sorted;
}

std::optional<std::string> codexSessionUUID(const std::string& stem)
{
    // 36 is 32 hex digits and 4 hyphens. Adding to the position, not subtracting from the size,
    // keeps a stem shorter than 36 from wrapping around.
    for (std::size_t at = 0; at + 36 <= stem.size(); ++at) {
        if (isUUIDAt(stem, at)) return stem.substr(at, 36);
    }
    return std::nullopt;
}

ChatSession codexChatSession(const std::string& path, const Date& fileDate,
                             const std::map<std::string, IndexedCodexSession>& index)
{
    const auto stem = pathStem(path);
    const auto uuid = codexSessionUUID(stem);
    const IndexedCodexSession* entry = nullptr;
    if (uuid) {
        auto found = index.find(*uuid);
        if (found != index.end()) entry = &found->second;
    }
    if (!entry) {
        // Without an exact match, the first id in key order that occurs anywhere in the stem is
        // taken. An empty id occurs in any stem, so it is skipped.
        for (const auto& [id, candidate] : index) {
            if (!id.empty() && stem.find(id) != std::string::npos) {
                entry = &candidate;
                break;
            }
        }
    }
    ChatSession session;
    session.id = "codex-" + stem;
    session.provider = ChatSession::Provider::codex;
    session.path = path;
    if (entry) {
        session.title = entry->title;
        // The later of the two times counts. An entry without a readable time sits in the distant
        // past and so yields to the file date.
        session.updatedAt = entry->updatedAt > fileDate ? entry->updatedAt : fileDate;
        session.providerSessionID = entry->id;
    } else {
        if (uuid) {
            session.title = *uuid;
        } else {
            // A stem "my_chat" gives the title "my chat", while the chat id keeps the underscore
            // as "codex-my_chat".
            session.title = stem;
            std::replace(session.title.begin(), session.title.end(), '_', ' ');
        }
        session.updatedAt = fileDate;
        session.providerSessionID = uuid;
    }
    return session;
}

} // namespace tandril
