/*
 * Holds a pair of ordered path sets as a plain value that can be compared and used as a key in
 * hashed containers. Equality and the hash both read the two sets, so equal scopes hash alike.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>

namespace tandril {

// What one watcher observes: roots watched recursively and files watched singly.
struct FileWatchScope {
    std::set<std::string> roots;
    std::set<std::string> files;

    bool operator==(const FileWatchScope&) const = default;
};

} // namespace tandril

template <>
struct std::hash<tandril::FileWatchScope> {
    std::size_t operator()(const tandril::FileWatchScope& scope) const noexcept
    {
        std::size_t seed = 0;
        auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        for (const auto& root : scope.roots) combine(std::hash<std::string>{}(root));
        // Mixing in the count marks where the roots end, so one path as a root feeds a different
        // sequence than the same path as a file.
        combine(scope.roots.size());
        for (const auto& file : scope.files) combine(std::hash<std::string>{}(file));
        combine(scope.files.size());
        return seed;
    }
};
