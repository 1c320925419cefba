#pragma once

// The settings window: one tab per pane (General, Worktrees, Terminal, Tools, Accounts). A pane
// requested through SettingsPaneRequests is selected when the window first comes on screen,
// or at once while it is open; a tab the user picked stays otherwise.

#include <QTabWidget>
#include <QWidget>

#include "app/settings/GeneralSettingsView.h"
#include "app/settings/TandrilSettingsPane.h"
#include "app/settings/WorktreeDefaultsSettingsView.h"

#include <functional>
#include <optional>

namespace tandril {

class SettingsWindow : public QWidget {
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

    explicit SettingsWindow(Services services, QWidget* parent = nullptr);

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
