#pragma once

// The settings window's panes in tab order, with their raw values (also the stored form of a
// pane request).

#include <QString>

#include <array>
#include <optional>

namespace tandril {

enum class TandrilSettingsPane { general, worktrees, terminal, tools, accounts };

inline constexpr std::array<TandrilSettingsPane, 5> allSettingsPanes = {
    TandrilSettingsPane::general, TandrilSettingsPane::worktrees, TandrilSettingsPane::terminal,
    TandrilSettingsPane::tools, TandrilSettingsPane::accounts};

QString settingsPaneRawValue(TandrilSettingsPane pane);
// Only an exact (case-sensitive) raw value names a pane.
std::optional<TandrilSettingsPane> settingsPaneFromRawValue(const QString& raw);

} // namespace tandril
