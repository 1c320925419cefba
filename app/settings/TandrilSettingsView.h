#pragma once

// The settings window: one tab per pane (General, Worktrees, Terminal, Tools, Accounts), and
// the pending pane request through which any part of the application opens the window on a
// pane. A request is stored under `TandrilPendingSettingsPane` (the raw value) and announced,
// so it reaches the window whether it is about to open or already open: it is selected when
// the window first comes on screen, or at once while it is open; a tab the user picked stays
// otherwise. Main thread only.

#include <QObject>
#include <QTabWidget>
#include <QWidget>

#include "app/settings/GeneralSettingsView.h"
#include "app/settings/TandrilSettingsPane.h"
#include "app/settings/WorktreeDefaultsSettingsView.h"

#include <functional>
#include <optional>

namespace tandril {

// Where the settings announcements go: the application's notification centre for them. The
// settings window listens for pane requests; the application opens the window on request.
class SettingsNotificationCenter : public QObject {
    Q_OBJECT
signals:
    // `TandrilSettingsPaneRequested`: a pane request was stored.
    void settingsPaneRequested();
    // The open-settings action: the application opens (or brings forward) the settings window.
    void openSettingsRequested();
};

class TandrilSettingsView : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(QWidget* window)>;

    struct Services {
        GeneralSettingsView::Services general;
        WorktreeDefaultsSettingsView::Services worktrees;
        // Empty: a plain placeholder in that tab.
        PaneFactory terminal;
        PaneFactory tools;
        PaneFactory accounts;

        // The process's shared values and the desktop's folder dialog; placeholders for the
        // Terminal, Tools and Accounts tabs.
        static Services plain();
        // plain() with the desktop's terminals, tool discovery and keyring.
        static Services live();
    };

    static constexpr const char* pendingPaneKey = "TandrilPendingSettingsPane";

    static SettingsNotificationCenter& notificationCenter();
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

    explicit TandrilSettingsView(Services services, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    std::optional<TandrilSettingsPane> selectedPane() const { return selected_; }
    QWidget* pane(TandrilSettingsPane pane) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void select(TandrilSettingsPane pane);
    void servePendingRequest();

    QTabWidget* tabs_;
    std::optional<TandrilSettingsPane> selected_;
    bool selecting_ = false;
    bool appeared_ = false;
};

} // namespace tandril
