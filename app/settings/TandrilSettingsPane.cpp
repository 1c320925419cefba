#include "app/settings/TandrilSettingsPane.h"

#include "app/workspace/persistence/PersistenceKeys.h"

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
    return QStringLiteral("general");
}

std::optional<TandrilSettingsPane> settingsPaneFromRawValue(const QString& raw)
{
    for (TandrilSettingsPane pane : allSettingsPanes) {
        if (settingsPaneRawValue(pane) == raw) return pane;
    }
    return std::nullopt;
}

SettingsPaneRequests& SettingsPaneRequests::shared()
{
    static SettingsPaneRequests instance;
    return instance;
}

void SettingsPaneRequests::requestPane(TandrilSettingsPane pane)
{
    auto defaults = UserDefaults::open();
    defaults->setValue(QLatin1String(pendingPaneKey), settingsPaneRawValue(pane));
    defaults->sync();
    emit shared().paneRequested();
}

std::optional<TandrilSettingsPane> SettingsPaneRequests::takePendingPane()
{
    auto defaults = UserDefaults::open();
    QVariant stored = defaults->value(QLatin1String(pendingPaneKey));
    if (!stored.isValid()) return std::nullopt;
    defaults->remove(QLatin1String(pendingPaneKey));
    defaults->sync();
    return settingsPaneFromRawValue(stored.toString());
}

void SettingsPaneRequests::openSettings()
{
    emit shared().openRequested();
}

void SettingsPaneRequests::requestAndOpen(TandrilSettingsPane pane)
{
    requestPane(pane);
    openSettings();
}

} // namespace tandril
