#pragma once

#include "core/Json.h"

#include <array>
#include <optional>
#include <set>
#include <string>

namespace tandril {

// RepositorySuggestion::Source: who sighted a repository. The raw values are used in usage signals.
enum class RepositorySuggestionSource { claude, codex, copilot, developerFolder };
TANDRIL_RAW_ENUM_DECLARE(RepositorySuggestionSource)

// A repository proposed for adding, identified by its git common directory.
struct RepositorySuggestion {
    using Source = RepositorySuggestionSource;
    static constexpr std::array<Source, 4> allSources{Source::claude, Source::codex, Source::copilot,
                                                      Source::developerFolder};

    std::string name;
    std::string path; // the folder to import
    std::string gitCommonDirectoryPath;
    int worktreeCount = 0;
    std::set<Source> sources;
    int chatCount = 0; // chats of every sighting but the developer folders
    std::optional<Date> lastActivity;

    const std::string& id() const { return gitCommonDirectoryPath; }
    bool hasChats() const { return chatCount > 0; }

    bool operator==(const RepositorySuggestion&) const = default;
};

} // namespace tandril
