#pragma once

// The few file-system reads behind the chat readers, the chat index and the suggestion service.
// Agent logs live in folders that anyone can write to, so every read here opens only regular
// files, without blocking (a FIFO or a device at a log path must never stall the index), and
// whole-file reads are bounded.

#include "core/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

// The date the readers use where none can be read: far earlier than any file time.
inline constexpr Date distantPast{std::chrono::duration<double>(-62135596800.0)};

struct ChatFileAttributes {
    bool isRegularFile = false;
    bool isDirectory = false;
    std::uint64_t fileNumber = 0;
    std::uint64_t size = 0;
    Date modifiedAt{};
    std::optional<Date> createdAt;
};

// The item itself (a symbolic link is not followed), or none when it cannot be read.
std::optional<ChatFileAttributes> itemAttributes(const std::string& path);
// The item a symbolic link leads to, or none.
std::optional<ChatFileAttributes> followedAttributes(const std::string& path);

// The content modification date of the file (links followed), or the distant past.
Date fileModificationDate(const std::string& path);

// The folder's entries (names), hidden ones skipped; empty when it cannot be listed.
std::vector<std::string> visibleEntries(const std::string& folder);

// Every item below `root` (hidden items skipped, hidden folders and links to folders not entered),
// in enumeration order; `visit` gets the path and returns false to stop. A missing root gives none.
void enumerateVisibleItems(const std::string& root, const std::function<bool(const std::string&)>& visit,
                           std::stop_token stop = {});

// Opens a regular file for reading without blocking on special files; -1 for anything else.
int openRegularFile(const std::string& path);

// The whole content of a regular file of at most `maxBytes`; none when it cannot be read, is no
// regular file or is larger.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes);

// The path extension (after the last "." of the last component, "" when none) and the name
// without it.
std::string pathExtension(const std::string& path);
std::string pathStem(const std::string& path);

// An internet date-time ("2025-01-02T03:04:05.678Z", "...+02:00"), with or without fractional
// seconds; none for anything else.
std::optional<Date> parseInternetDateTime(std::string_view text);

} // namespace tandril
