/*
 * Takes small samples of a chat file that can be compared later to decide whether reading may go
 * on where it stopped. The fingerprint comes from the path's attributes, the checkpoint from
 * reading both ends of the first `size` bytes, and a later check repeats that read at the stored
 * size.
 */
#include "services/chats/ChatFileFingerprint.h"

#include "services/chats/ChatFiles.h"

#include <unistd.h>

#include <cerrno>

namespace tandril {

namespace {

constexpr std::uint64_t checkpointBytes = 256;

// Up to `count` bytes at `offset`; none on a read error.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::uint64_t count)
{
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t filled = 0;
    // pread may return less than asked, so it is repeated; at end of file the result stays short,
    // which callers detect by its length.
    while (filled < bytes.size()) {
        const auto got = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::optional<ChatFileFingerprint> readFingerprint(const std::string& path)
{
    auto attributes = itemAttributes(path);
    if (!attributes || !attributes->isRegularFile) return std::nullopt;
    return ChatFileFingerprint{attributes->fileNumber, attributes->size, attributes->modifiedAt,
                               attributes->createdAt.value_or(distantPast)};
}

std::optional<ChatAppendCheckpoint> readCheckpoint(const std::string& path, std::uint64_t size)
{
    const int fd = openRegularFile(path);
    if (fd < 0) return std::nullopt;
    const auto count = std::min(size, checkpointBytes);
    auto prefix = readAt(fd, 0, count);
    // For size 1000 the prefix is bytes 0 to 255 and the suffix 744 to 999; for size 100 both are
    // the same 100 bytes.
    auto suffix = readAt(fd, size - count, count);
    ::close(fd);
    if (!prefix || !suffix || prefix->size() != count || suffix->size() != count) return std::nullopt;
    return ChatAppendCheckpoint{size, std::move(*prefix), std::move(*suffix)};
}

bool checkpointMatches(const std::optional<ChatAppendCheckpoint>& checkpoint, const std::string& path)
{
    if (!checkpoint) return false;
    // A file grown from 1000 to 1500 bytes is still compared at bytes 744 to 999, not at its new
    // end.
    auto current = readCheckpoint(path, checkpoint->size);
    return current && *current == *checkpoint;
}

} // namespace tandril
