#pragma once

// Repositories to propose while the workspace is empty: where the coding agents recently worked
// (Claude project transcripts, recent Codex sessions, Copilot CLI sessions) and what the usual
// developer folders under the home folder hold. Reads the file system only; starts no process
// and writes nothing. Immutable, so concurrent calls do not interfere.

#include "services/suggestions/GitRepositoryLookup.h"
#include "services/suggestions/RepositorySuggestion.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

// One sighting of a path by one source.
struct RepositoryActivity {
    std::string path; // as the log or the listing gave it
    RepositorySuggestion::Source source = RepositorySuggestion::Source::claude;
    int chatCount = 0;
    std::optional<Date> lastActivity;

    bool operator==(const RepositoryActivity&) const = default;
};

class RepositorySuggestionService {
public:
    using Now = std::function<Date()>;

    RepositorySuggestionService(const std::string& home, int codexSessionLimit, double recentChatInterval,
                                Now now = nullptr);

    // At most `limit` suggestions in display order, leaving out the repositories of `excluding`.
    // None when stopped: no answer, which must not be taken for "nothing to suggest".
    std::optional<std::vector<RepositorySuggestion>> suggestions(const std::vector<std::string>& excluding, int limit,
                                                                 std::stop_token stop = {}) const;

    std::vector<RepositoryActivity> claudeActivities(std::stop_token stop = {}) const;
    std::vector<RepositoryActivity> codexActivities(std::stop_token stop = {}) const;
    std::vector<RepositoryActivity> copilotActivities(std::stop_token stop = {}) const;
    std::vector<RepositoryActivity> developerFolderActivities() const;
    std::optional<RepositoryActivity> claudeProjectActivity(const std::string& projectFolder,
                                                            std::stop_token stop = {}) const;
    std::vector<std::string> skippedRoots() const;
    std::optional<GitRepositoryEntry> gitRepositoryEntry(const std::string& path) const;

    // a before b: chats first, then the later activity, then the name in file-browser order.
    static bool suggestionOrder(const RepositorySuggestion& a, const RepositorySuggestion& b);

private:
    std::string home_;
    int codexSessionLimit_;
    double recentChatInterval_;
    Now now_;
};

} // namespace tandril
