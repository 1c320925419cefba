#pragma once

// The one streaming reader of the agents' JSON Lines logs. It reads fixed chunks, cuts records at
// line feeds and hands every record that parses as a JSON object to a handler. The cursor is the
// small per-file state between calls, so that a log that only grew is read on from where the last
// call stopped.

#include "core/Json.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace tandril {

struct ChatJSONLCursor {
    // The first byte not read yet; bytes held in `pending` count as read.
    std::uint64_t offset = 0;
    // The start of a record whose line feed has not been read yet (never holds a line feed).
    std::string pending;
    // The record being read is being skipped up to and including its line feed.
    bool discardingRecord = false;
    // The bytes after the last line feed formed a complete object at the last read and were handed
    // on; what a writer appends up to its next line feed belongs to that record.
    bool consumedFinalRecord = false;

    bool operator==(const ChatJSONLCursor&) const = default;
};

// Record limits of the callers, in bytes without the line feed.
inline constexpr std::size_t chatRecordLimit = 8'388'608;
inline constexpr std::size_t vscodeChatRecordLimit = 134'217'728;

// Parses one record into a JSON object; false when it is none. The default parses strict JSON;
// a reader of huge records passes one that prunes while it parses.
using ChatRecordParser = std::function<bool(std::string_view text, Json& object)>;

struct ChatJSONLReadOptions {
    ChatRecordParser parser;
    std::size_t chunkSize = 65'536;
    // Above this a partial record is read again from the file at the next call instead of being
    // kept in memory between calls.
    std::size_t carryOverLimit = 65'536;
};

// Both return the number of bytes read in this call. A file that cannot be opened (or is no regular
// file) yields nothing and leaves the cursor unchanged; a stopped call hands on no final record and
// leaves the cursor resumable.
std::uint64_t readRecords(const std::string& path, ChatJSONLCursor& cursor, std::size_t maxRecordBytes,
                          const std::function<void(Json&)>& handler, std::stop_token stop = {},
                          const ChatJSONLReadOptions& options = {});
// The handler returns false to stop at once; the cursor is then not meant to be resumed.
std::uint64_t readRecordsWhile(const std::string& path, ChatJSONLCursor& cursor, std::size_t maxRecordBytes,
                               const std::function<bool(Json&)>& handler, std::stop_token stop = {},
                               const ChatJSONLReadOptions& options = {});

} // namespace tandril
