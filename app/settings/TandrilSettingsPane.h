#pragma once

// The settings window's panes in tab order, and the pending pane request through which any
// part of the application opens the window on a pane: the request is stored under
// `TandrilPendingSettingsPane` (the raw value) and announced, so it reaches the window whether
// it is about to open or already open. Main thread only.

#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tandril {

enum class TandrilSettingsPane { general, worktrees, terminal, tools, accounts };

inline constexpr std::array<TandrilSettingsPane, 5> allSettingsPanes = {
    TandrilSettingsPane::general, TandrilSettingsPane::worktrees, TandrilSettingsPane::terminal,
    TandrilSettingsPane::tools, TandrilSettingsPane::accounts};

QString settingsPaneRawValue(TandrilSettingsPane pane);
// Only an exact (case-sensitive) raw value names a pane.
std::optional<TandrilSettingsPane> settingsPaneFromRawValue(const QString& raw);

class SettingsPaneRequests : public QObject {
    Q_OBJECT
public:
    static constexpr const char* pendingPaneKey = "TandrilPendingSettingsPane";

    static SettingsPaneRequests& shared();

    // Stores the request, then announces it. Does not open the window: the caller does so
    // right after (openSettings()).
    static void requestPane(TandrilSettingsPane pane);
    // The stored request, cleared; a request is served at most once. A stored text that names
    // no pane reads as none (and is cleared too).
    static std::optional<TandrilSettingsPane> takePendingPane();
    // Asks the application to open (or bring forward) the settings window.
    static void openSettings();
    // Both at once, in the order that works for an open and a closed window.
    static void requestAndOpen(TandrilSettingsPane pane);

signals:
    void paneRequested();
    void openRequested();
};

} // namespace tandril
