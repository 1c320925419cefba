#pragma once

// What one suggestion row shows, computed without widgets.

#include "core/ChatSession.h"
#include "services/suggestions/RepositorySuggestion.h"

#include <QString>

#include <vector>

namespace tandril {

struct RepositorySuggestionRowSpec {
    QString name;
    QString path; // a leading home folder written as "~"
    std::vector<ChatSession::Provider> providers; // claude, codex, copilot order
    QString summary;

    bool operator==(const RepositorySuggestionRowSpec&) const = default;

    static RepositorySuggestionRowSpec make(const RepositorySuggestion& suggestion, const QString& home, const Date& now);
};

// "~" for the home folder itself and "~/..." below it; other paths unchanged.
QString abbreviatingHome(const QString& path, const QString& home);

// A date relative to now in the words of the user's locale: "now", "5 minutes ago",
// "3 hours ago", "yesterday", "last week", "2 months ago"... in English.
QString relativeDateText(const Date& date, const Date& now);

} // namespace tandril
