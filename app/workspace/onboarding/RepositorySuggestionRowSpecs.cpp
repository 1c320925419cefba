#include "app/workspace/onboarding/RepositorySuggestionRowSpecs.h"

#include "app/ui/AppText.h"
#include "app/ui/LocaleFormats.h"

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
    // Whole local days apart; past dates count back from today.
    const auto days = localDay(now).daysTo(localDay(date));
    const auto magnitude = std::abs(days);
    const int sign = days < 0 ? -1 : 1;
    auto text = [sign](qint64 count, RelativeDateUnit unit) {
        return relativeDateUnitText(sign * static_cast<int>(count), unit);
    };
    if (magnitude < 7) return text(magnitude, RelativeDateUnit::day);
    if (magnitude < 14) return text(1, RelativeDateUnit::week);
    if (magnitude < 31) return text(magnitude / 7, RelativeDateUnit::week);
    if (magnitude < 62) return text(1, RelativeDateUnit::month);
    if (magnitude < 365) return text(magnitude / 30, RelativeDateUnit::month);
    if (magnitude < 730) return text(1, RelativeDateUnit::year);
    return text(magnitude / 365, RelativeDateUnit::year);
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
    spec.summary = conjunctionListText(parts);
    return spec;
}

} // namespace tandril
