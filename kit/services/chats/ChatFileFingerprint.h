#pragma once

// How the chat index tells a log that only grew from one that changed otherwise: a fingerprint of
// the file's attributes, and a checkpoint of its first and last bytes at the size last read.

#include "core/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandril {

struct ChatFileFingerprint {
    std::uint64_t fileNumber = 0; // 0 when the file system gives none
    std::uint64_t size = 0;
    Date modifiedAt{};
    Date createdAt{}; // the distant past when the file system gives none

    bool operator==(const ChatFileFingerprint&) const = default;
};

struct ChatAppendCheckpoint {
    std::uint64_t size = 0;
    std::string prefix; // the first min(size, 256) bytes
    std::string suffix; // the last min(size, 256) bytes before `size`

    bool operator==(const ChatAppendCheckpoint&) const = default;
};

// None unless the item is a regular file (links, folders and special files are not).
std::optional<ChatFileFingerprint> readFingerprint(const std::string& path);

// None when the file cannot be read there or is now shorter than `size`.
std::optional<ChatAppendCheckpoint> readCheckpoint(const std::string& path, std::uint64_t size);

// The stored checkpoint still holds in the file: taken as proof that it was only appended to.
bool checkpointMatches(const std::optional<ChatAppendCheckpoint>& checkpoint, const std::string& path);

} // namespace tandril
