#pragma once

// The Dock on Linux: the rendered tile becomes the application's window icon and, where the
// desktop has a tray, the tray icon, whose menu is the Dock menu; the badge count goes out as
// the launcher-entry D-Bus signal (count = running + failures, urgent when something failed)
// for the application's desktop entry, which docks and task bars show on the launcher.

#include "app/dock/DockJobRenderer.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <QString>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace tandril {

class DockJobStatusController;
class LauncherEntry;

class DockTile : public QObject {
    Q_OBJECT

public:
    // The installed launcher entry, share/applications/tandril.desktop.
    static constexpr const char* desktopFileName = "tandril";
    static constexpr int tileSize = 128;

    // `treeStumpImagePath`: the tile plug-in's image, read anew on every display. `bus`: where
    // the launcher entry is announced.
    DockTile(QImage standardIcon, QString treeStumpImagePath, QObject* parent = nullptr,
             QDBusConnection bus = QDBusConnection::sessionBus());
    ~DockTile() override;

    // The renderer handed to the Dock job status controller. Its activateApp brings forward
    // what `setActivateApp` names (the main window), never just any window.
    DockJobRenderer renderer();
    void setActivateApp(std::function<void()> activate) { activateApp_ = std::move(activate); }
    // Makes the tray's menu (the controller's Dock menu, then `quit`) and shows the tray icon
    // where the desktop has a tray. Later calls do nothing.
    void installTray(DockJobStatusController& controller, std::function<void()> quit);
    QMenu* trayMenu() const { return trayMenu_; }
    // Whether a tray icon is on screen, through which a closed main window comes back.
    bool isTrayVisible() const;

    void display(DockIconAppearance appearance, const std::optional<DockJobBadge>& badge);
    const QImage& lastTile() const { return lastTile_; }
    // "dockAccessibilityLabel" with the badge's status text: the tray icon's tooltip.
    const QString& accessibilityLabel() const { return accessibilityLabel_; }
    LauncherEntry& launcherEntry() const { return *launcher_; }

    // The launcher-entry signal's properties for a badge (exposed for tests).
    static QVariantMap launcherEntryProperties(const std::optional<DockJobBadge>& badge);

private:
    QImage standardIcon_;
    QString treeStumpImagePath_;
    QImage lastTile_;
    QString accessibilityLabel_;
    LauncherEntry* launcher_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    std::function<void()> activateApp_;
};

} // namespace tandril
