#include "app/workspace/onboarding/RepositorySuggestionRowSpecs.h"

#include "app/ui/AppText.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace tandril {

namespace {

QDate localDay(const Date& date)
{
    const auto milliseconds = static_cast<qint64>(std::floor(date.time_since_epoch().count() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(milliseconds).date();
}

} // namespace

QString abbreviatingHome(const QString& path, const QString& home)
{
    if (home.isEmpty() || home == QStringLiteral("/")) return path;
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString relativeDateText(const Date& date, const Date& now)
{
    const auto days = localDay(date).daysTo(localDay(now));
    if (days == 0) return appText("relativeDateToday", "today");
    if (days == 1) return appText("relativeDateYesterday", "yesterday");
    if (days == -1) return appText("relativeDateTomorrow", "tomorrow");
    const bool past = days > 0;
    const auto magnitude = std::abs(days);
    auto phrase = [past](std::string_view unitKey, std::string_view pastDefault, std::string_view futureDefault,
                         qint64 count) {
        return past ? appText(std::string(unitKey) + "Ago", pastDefault, {static_cast<std::int64_t>(count)})
                    : appText(std::string(unitKey) + "Ahead", futureDefault, {static_cast<std::int64_t>(count)});
    };
    if (magnitude < 7) return phrase("relativeDays", "%lld days ago", "in %lld days", magnitude);
    if (magnitude < 14) return past ? appText("relativeLastWeek", "last week") : appText("relativeNextWeek", "next week");
    if (magnitude < 31) return phrase("relativeWeeks", "%lld weeks ago", "in %lld weeks", magnitude / 7);
    if (magnitude < 62) return past ? appText("relativeLastMonth", "last month") : appText("relativeNextMonth", "next month");
    if (magnitude < 365) return phrase("relativeMonths", "%lld months ago", "in %lld months", magnitude / 30);
    if (magnitude < 730) return past ? appText("relativeLastYear", "last year") : appText("relativeNextYear", "next year");
    return phrase("relativeYears", "%lld years ago", "in %lld years", magnitude / 365);
}

RepositorySuggestionRowSpec RepositorySuggestionRowSpec::make(const RepositorySuggestion& suggestion,
                                                              const QString& home, const Date& now)
{
    RepositorySuggestionRowSpec spec;
    spec.name = QString::fromStdString(suggestion.name);
    spec.path = abbreviatingHome(QString::fromStdString(suggestion.path), home);
    const std::pair<RepositorySuggestion::Source, ChatSession::Provider> icons[] = {
        {RepositorySuggestion::Source::claude, ChatSession::Provider::claude},
        {RepositorySuggestion::Source::codex, ChatSession::Provider::codex},
        {RepositorySuggestion::Source::copilot, ChatSession::Provider::copilot}};
    for (const auto& [source, provider] : icons) {
        if (suggestion.sources.count(source)) spec.providers.push_back(provider);
    }
    QStringList parts;
    if (suggestion.chatCount >= 1) {
        parts << (suggestion.chatCount == 1
                      ? appText("repositorySuggestionChatCount", "%lld chat", {std::int64_t{1}})
                      : appText("repositorySuggestionChatCount", "%lld chats", {std::int64_t{suggestion.chatCount}}));
    }
    if (suggestion.worktreeCount >= 2) {
        parts << appText("repositorySuggestionWorktreeCount", "%lld worktrees", {std::int64_t{suggestion.worktreeCount}});
    }
    if (suggestion.lastActivity) parts << relativeDateText(*suggestion.lastActivity, now);
    spec.summary = parts.join(QStringLiteral(", "));
    return spec;
}

} // namespace tandril
