/*
 * Renders one tile from an appearance and a badge and shows the result as window icon, tray icon
 * and tooltip, while the badge's counts go to the launcher entry. Updates arrive at display()
 * through the callbacks that renderer() hands out. The last image and label are kept, so a tray
 * installed after the first update starts with the current state. In the other direction, a click
 * on the tray icon asks the controller to open the main window.
 */
#include "app/platform/DockTile.h"

#include "app/dock/DockMenu.h"
#include "app/dock/DockJobStatusController.h"
#include "app/dock/DockTileRenderer.h"
#include "app/platform/LauncherEntry.h"
#include "app/ui/AppText.h"
#include "platform/Logger.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tandril {

namespace {

const Logger& dockLogger()
{
    static const Logger logger("io.corvell.mirrowbay", "DockTileHost");
    return logger;
}

} // namespace

DockTile::DockTile(QImage standardIcon, QString treeStumpImagePath, QObject* parent, QDBusConnection bus)
    : QObject(parent)
    , standardIcon_(std::move(standardIcon))
    , treeStumpImagePath_(std::move(treeStumpImagePath))
    , launcher_(new LauncherEntry(QString::fromLatin1(desktopFileName), std::move(bus), this))
{
}

DockTile::~DockTile()
{
    // The menu is created without a parent and a tray icon does not own its context menu, so it is
    // deleted here; the QObject children go later, in the base destructor.
    delete trayMenu_;
}

DockJobRenderer DockTile::renderer()
{
    // The callbacks may outlive this object; the guarded pointer then turns null and they do
    // nothing. activateApp_ is looked up at call time, so it may be set after the renderer was
    // handed out.
    QPointer<DockTile> guard(this);
    return {[guard](DockIconAppearance appearance, const std::optional<DockJobBadge>& badge) {
                if (guard) guard->display(appearance, badge);
            },
            [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            [guard] {
                if (guard && guard->activateApp_) guard->activateApp_();
            }};
}

QVariantMap DockTile::launcherEntryProperties(const std::optional<DockJobBadge>& badge)
{
    const auto running = badge ? badge->runningCount : 0;
    const auto failures = badge ? badge->failureCount : 0;
    QVariantMap properties;
    // The cast fixes the D-Bus type of the count as a 64-bit integer. Two running and one failed
    // give count 3, visible and urgent; no badge gives 0, hidden and not urgent.
    properties.insert(QStringLiteral("count"), static_cast<qint64>(running + failures));
    properties.insert(QStringLiteral("count-visible"), running + failures > 0);
    properties.insert(QStringLiteral("urgent"), failures > 0);
    return properties;
}

void DockTile::display(DockIconAppearance appearance, const std::optional<DockJobBadge>& badge)
{
    QImage icon = standardIcon_;
    if (appearance == DockIconAppearance::treeStump) icon = QImage(treeStumpImagePath_); // null when unreadable
    lastTile_ = DockTileRenderer::render(icon, badge, tileSize);
    const QIcon tileIcon(QPixmap::fromImage(lastTile_));
    QGuiApplication::setWindowIcon(tileIcon);
    // Without a badge the text of a default one is used, so the label is built the same way in
    // both cases.
    const auto status = badge ? badge->accessibilityStatus() : DockJobBadge{}.accessibilityStatus();
    // The tray icon is the tile that assistive technology reads: its tooltip is the tile's label.
    accessibilityLabel_ = appText("dockAccessibilityLabel", {status.toStdString()});
    if (tray_) {
        tray_->setIcon(tileIcon);
        tray_->setToolTip(accessibilityLabel_);
    }
    launcher_->update(launcherEntryProperties(badge));
    dockLogger().info("Updated running Dock tile", {{"signal", "State"},
                                                   {"category", "DockTile"},
                                                   {"appearance", rawValue(appearance)},
                                                   {"status", status.toStdString()}});
}

bool DockTile::isTrayVisible() const
{
    // Availability is asked again because the desktop's tray can go away while the icon still
    // counts as visible.
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void DockTile::installTray(DockJobStatusController& controller, std::function<void()> quit)
{
    // Tests the menu rather than the icon, since the menu exists even where no tray was found; a
    // second call would otherwise add another quit action and menu.
    if (trayMenu_) return;
    // With the window closed the tray is all there is: it also quits.
    auto* quitAction = new QAction(appText("quitMenuItem"), this);
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit) quit();
    });
    trayMenu_ = makeDockJobMenu(controller, appText("dockJobsMenuTitle"), nullptr, {quitAction});
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(trayMenu_);
    if (!lastTile_.isNull()) tray_->setIcon(QIcon(QPixmap::fromImage(lastTile_)));
    tray_->setToolTip(accessibilityLabel_);
    // The controller is not owned here, so the click handler checks that it still exists.
    QPointer<DockJobStatusController> target(&controller);
    connect(tray_, &QSystemTrayIcon::activated, this, [target](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && target) target->openMainWindow();
    });
    tray_->show();
}

} // namespace tandril
