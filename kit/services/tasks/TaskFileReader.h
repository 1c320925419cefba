#pragma once

// How task discovery reads a file: through RegularFileReader (a FIFO or device named like a
// task file must not block discovery), at most `maximumByteCount` bytes, and only when it is
// valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>

namespace tandril {

struct TaskFileReader {
    // Task files are small; anything larger is not a task file a person wrote.
    static constexpr std::size_t maximumByteCount = 8 * 1024 * 1024;

    // The whole file as UTF-8 text, or none when it is missing, not a regular file, larger
    // than the cap, unreadable or not valid UTF-8.
    static std::optional<std::string> readText(const std::string& path);
    // The same without the UTF-8 check.
    static std::optional<std::string> readBytes(const std::string& path);
};

} // namespace tandril
