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

    // The renderer handed to the Dock job status controller.
    DockJobRenderer renderer();
    // Shows the tray icon (where a tray exists) with the controller's Dock menu.
    void installTray(DockJobStatusController& controller);

    void display(DockIconAppearance appearance, const std::optional<DockJobBadge>& badge);
    const QImage& lastTile() const { return lastTile_; }
    LauncherEntry& launcherEntry() const { return *launcher_; }

    // The launcher-entry signal's properties for a badge (exposed for tests).
    static QVariantMap launcherEntryProperties(const std::optional<DockJobBadge>& badge);

private:
    QImage standardIcon_;
    QString treeStumpImagePath_;
    QImage lastTile_;
    LauncherEntry* launcher_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
};

} // namespace tandril
