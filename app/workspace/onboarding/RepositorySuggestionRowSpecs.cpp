/*
 * Turns one repository suggestion into the texts and icon list of its row. The factory shortens
 * the path with one free function and words the last activity with the other, then joins that date
 * with the chat and worktree counts into the summary. Home folder and present time come in as
 * arguments, so nothing here reads the clock or the file system.
 */
#include "app/workspace/onboarding/RepositorySuggestionRowSpecs.h"

#include "app/ui/AppText.h"
#include "app/ui/LocaleFormats.h"

#include <cmath>

namespace tandril {

QString abbreviatingHome(const QString& path, const QString& home)
{
    // With an empty home the prefix tested below would be just "/", and every absolute path would
    // gain a "~".
    if (home.isEmpty() || home == QStringLiteral("/")) return path;
    if (path == home) return QStringLiteral("~");
    // The added slash keeps a home of /home/me from matching /home/me2. For /home/me/src the first
    // 8 characters go, which leaves "~/src".
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString relativeDateText(const Date& date, const Date& now)
{
    // The largest whole unit of the time between the two, as the named relative format counts:
    // "now", "5 minutes ago", "3 hours ago", "yesterday", "last week".
    const double interval = (date - now).count();
    const double seconds = std::abs(interval);
    const int sign = interval < 0 ? -1 : 1;
    auto text = [sign](double count, RelativeDateUnit unit) {
        return relativeDateUnitText(sign * static_cast<int>(count), unit);
    };
    // NaN fails every comparison below and would reach the int conversion, which is undefined for
    // it.
    if (std::isnan(interval)) return text(0, RelativeDateUnit::second);
    if (seconds < 60) return text(std::floor(seconds), RelativeDateUnit::second);
    if (seconds < 3600) return text(std::floor(seconds / 60), RelativeDateUnit::minute);
    if (seconds < 86'400) return text(std::floor(seconds / 3600), RelativeDateUnit::hour);
    const double magnitude = std::floor(seconds / 86'400); // whole days
    if (magnitude < 7) return text(magnitude, RelativeDateUnit::day);
    // Days 7 to 13 are one week; 20 days give floor(20 / 7) = 2 weeks, 45 days one month, 364 days
    // floor(364 / 30) = 12 months.
    if (magnitude < 14) return text(1, RelativeDateUnit::week);
    if (magnitude < 31) return text(std::floor(magnitude / 7), RelativeDateUnit::week);
    if (magnitude < 62) return text(1, RelativeDateUnit::month);
    if (magnitude < 365) return text(std::floor(magnitude / 30), RelativeDateUnit::month);
    if (magnitude < 730) return text(1, RelativeDateUnit::year);
    return text(std::floor(magnitude / 365), RelativeDateUnit::year);
}

RepositorySuggestionRowSpec RepositorySuggestionRowSpec::make(const RepositorySuggestion& suggestion,
                                                              const QString& home, const Date& now)
{
    RepositorySuggestionRowSpec spec;
    spec.name = QString::fromStdString(suggestion.name);
    spec.path = abbreviatingHome(QString::fromStdString(suggestion.path), home);
    // The array fixes the icon order; a developerFolder source has no provider and adds no icon.
    const std::pair<RepositorySuggestion::Source, ChatSession::Provider> icons[] = {
        {RepositorySuggestion::Source::claude, ChatSession::Provider::claude},
        {RepositorySuggestion::Source::codex, ChatSession::Provider::codex},
        {RepositorySuggestion::Source::copilot, ChatSession::Provider::copilot}};
    for (const auto& [source, provider] : icons) {
        if (suggestion.sources.count(source)) spec.providers.push_back(provider);
    }
    QStringList parts;
    if (suggestion.chatCount >= 1) {
        parts << appText("repositorySuggestionChatCount", {std::int64_t{suggestion.chatCount}});
    }
    if (suggestion.worktreeCount >= 2) {
        parts << appText("repositorySuggestionWorktreeCount", {std::int64_t{suggestion.worktreeCount}});
    }
    if (suggestion.lastActivity) parts << relativeDateText(*suggestion.lastActivity, now);
    spec.summary = conjunctionListText(parts);
    return spec;
}

} // namespace tandril
