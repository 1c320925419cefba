/*
 * Reads a line-based log in chunks and passes each complete JSON object to a handler, keeping its
 * position in the caller's cursor. Bytes after the last line feed are carried in `pending` and
 * joined with the next chunk or the next call. Two flags in the cursor make the rest of an
 * oversized or already delivered record be skipped up to its line feed. The cursor must belong to
 * the file's present content; nothing here detects a replaced file.
 */
#include "services/chats/ChatJSONLCursor.h"

#include "services/chats/ChatFiles.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tandril {

namespace {

// Closes the descriptor on every way out, including a handler that throws.
struct FileHandle {
    int fd;
    ~FileHandle()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool parseObject(const std::string& text, const ChatRecordParser& parser, Json& object)
{
    if (parser) return parser(text, object) && object.is_object();
    // With exceptions turned off, bad JSON gives a discarded value, which is no object, so broken
    // and blank lines are passed over.
    object = Json::parse(text.begin(), text.end(), nullptr, false);
    return object.is_object();
}

} // namespace

std::uint64_t readRecordsWhile(const std::string& path, ChatJSONLCursor& cursor, std::size_t maxRecordBytes,
                               const std::function<bool(Json&)>& handler, std::stop_token stop,
                               const ChatJSONLReadOptions& options)
{
    FileHandle file{openRegularFile(path)};
    if (file.fd < 0) return 0;

    std::uint64_t total = 0;
    bool reachedEnd = false;
    if (::lseek(file.fd, static_cast<off_t>(cursor.offset), SEEK_SET) == static_cast<off_t>(cursor.offset)) {
        // A chunk size of 0 is raised to 1: a read of zero bytes returns 0 and would look like the
        // end of the file.
        std::vector<char> chunk(std::max<std::size_t>(options.chunkSize, 1));
        const auto& parser = options.parser;
        Json record;
        while (true) {
            if (stop.stop_requested()) break;
            const auto count = ::read(file.fd, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) break;
            if (count == 0) {
                reachedEnd = true;
                break;
            }
            // Counts the whole chunk before its records are handled, so after an early stop by the
            // handler the offset lies beyond lines it has not seen.
            cursor.offset += static_cast<std::uint64_t>(count);
            total += static_cast<std::uint64_t>(count);

            const char* begin = chunk.data();
            const char* end = begin + count;
            while (true) {
                const char* newline = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
                if (!newline) break;
                const auto pieceLength = static_cast<std::size_t>(newline - begin);
                // The limit is tested before appending, so `pending` does not outgrow it: with a
                // limit of 10, 6 bytes held and 5 more drop the record.
                const bool drop = cursor.discardingRecord || cursor.consumedFinalRecord ||
                                  cursor.pending.size() + pieceLength > maxRecordBytes;
                bool goOn = true;
                if (!drop) {
                    cursor.pending.append(begin, pieceLength);
                    if (parseObject(cursor.pending, parser, record)) goOn = handler(record);
                }
                cursor.pending.clear();
                // The line feed ends whatever was being skipped, so the next record starts with
                // both flags clear.
                cursor.discardingRecord = false;
                cursor.consumedFinalRecord = false;
                begin = newline + 1;
                if (!goOn) {
                    cursor.pending = std::string();
                    return total;
                }
            }
            const auto restLength = static_cast<std::size_t>(end - begin);
            if (cursor.discardingRecord || cursor.consumedFinalRecord ||
                cursor.pending.size() + restLength > maxRecordBytes) {
                cursor.pending.clear();
                // Bytes that continue a record already handed on are skipped like those of an
                // oversized one.
                cursor.discardingRecord = true;
            } else {
                cursor.pending.append(begin, restLength);
            }
        }
    }

    // A last line without a line feed may be complete or half written. If it parses, it is
    // delivered now and flagged against a second delivery; if not, it stays in `pending` for the
    // next call.
    if (reachedEnd && !stop.stop_requested() && !cursor.discardingRecord && !cursor.consumedFinalRecord &&
        !cursor.pending.empty()) {
        Json record;
        if (parseObject(cursor.pending, options.parser, record)) {
            handler(record);
            cursor.pending.clear();
            cursor.consumedFinalRecord = true;
        }
    }

    if (cursor.pending.size() > options.carryOverLimit) {
        // `pending` holds exactly the bytes just before `offset`, so stepping back by its size
        // lands on the record's start: offset 300000 with 100000 bytes held becomes 200000.
        cursor.offset -= cursor.pending.size();
        cursor.pending = std::string();
    } else {
        // Storage of its own, not the capacity grown for a large record.
        cursor.pending.shrink_to_fit();
    }
    return total;
}

std::uint64_t readRecords(const std::string& path, ChatJSONLCursor& cursor, std::size_t maxRecordBytes,
                          const std::function<void(Json&)>& handler, std::stop_token stop,
                          const ChatJSONLReadOptions& options)
{
    return readRecordsWhile(
        path, cursor, maxRecordBytes,
        [&handler](Json& record) {
            handler(record);
            return true;
        },
        stop, options);
}

} // namespace tandril
