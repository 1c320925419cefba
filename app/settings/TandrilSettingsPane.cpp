/*
 * Translates panes to text and back through a single switch, so the two directions cannot drift
 * apart.
 */
#include "app/settings/TandrilSettingsPane.h"

namespace tandril {

QString settingsPaneRawValue(TandrilSettingsPane pane)
{
    switch (pane) {
    case TandrilSettingsPane::general: return QStringLiteral("general");
    case TandrilSettingsPane::worktrees: return QStringLiteral("worktrees");
    case TandrilSettingsPane::terminal: return QStringLiteral("terminal");
    case TandrilSettingsPane::tools: return QStringLiteral("tools");
    case TandrilSettingsPane::accounts: return QStringLiteral("accounts");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QStringLiteral("general");
}

std::optional<TandrilSettingsPane> settingsPaneFromRawValue(const QString& raw)
{
    // Adding a pane takes both a case above and an entry in `allSettingsPanes`.
    for (TandrilSettingsPane pane : allSettingsPanes) {
        if (settingsPaneRawValue(pane) == raw) return pane;
    }
    return std::nullopt;
}

} // namespace tandril

