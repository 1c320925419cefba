#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tandril {

// One reported change: a path, and whether everything at or below it must be read again
// because the report does not name every changed item.
struct FileSystemChange {
    std::string path;
    bool mustRescan = false;

    bool operator==(const FileSystemChange&) const = default;
};

// Receives batches of changes, never empty, from any thread.
using FileChangeHandler = std::function<void(const std::vector<FileSystemChange>&)>;

} // namespace tandril

template <>
struct std::hash<tandril::FileSystemChange> {
    std::size_t operator()(const tandril::FileSystemChange& change) const noexcept
    {
        std::size_t seed = std::hash<std::string>{}(change.path);
        return seed ^ (std::hash<bool>{}(change.mustRescan) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
