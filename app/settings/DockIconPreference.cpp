/*
 * Maps a Dock icon appearance to its stored text, its localized title and its picture, and
 * broadcasts a new appearance on the session bus. The announcement reads the stored value back for
 * the log alone: the signal carries the argument it was given, so a difference between the two
 * shows up in the log and not on the bus. The same raw text serves the log and the signal, so
 * changing a spelling changes what listeners receive.
 */
#include "app/settings/DockIconPreference.h"

#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "platform/Logger.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>

namespace tandril {
namespace {

const Logger& dockTileLog()
{
    static const Logger logger(LogSubsystem::application, "DockTile");
    return logger;
}

} // namespace

QString dockIconRawValue(DockIconAppearance appearance)
{
    return appearance == DockIconAppearance::treeStump ? QStringLiteral("treeStump") : QStringLiteral("standard");
}

QString dockIconTitle(DockIconAppearance appearance)
{
    return appearance == DockIconAppearance::treeStump ? appText("dockTreeStumpAppearance", "Tree Stump")
                                                       : appText("dockStandardAppearance", "Standard");
}

QPixmap dockIconPicture(DockIconAppearance appearance, const BundleInfo& bundle, int side, qreal pixelRatio)
{
    QPixmap picture;
    if (appearance == DockIconAppearance::treeStump) {
        QFile file(AboutView::treeStumpImagePath(bundle));
        if (file.open(QIODevice::ReadOnly)) picture.loadFromData(file.readAll());
        // A missing file, an unreadable one and bytes that do not decode all arrive here as a null
        // pixmap, which must leave before the scaling.
        if (picture.isNull()) return picture;
        // Scaled in device pixels, then marked with the ratio: side 88 at ratio 2 fits the image
        // into 176 by 176 pixels, which still lays out as at most 88 by 88.
        picture = picture.scaled(QSize(side, side) * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(pixelRatio);
        return picture;
    }
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = symbolIcon(QStringLiteral("arrow.triangle.branch"));
    return icon.pixmap(QSize(side, side), pixelRatio);
}

void announceDockIconAppearance(DockIconAppearance appearance)
{
    const BundleInfo& bundle = BundleInfo::main();
    QVariant persisted = UserDefaults::open()->value(QLatin1String(AboutView::dockIconAppearanceKey));
    Logger::Fields fields{{"appearance", dockIconRawValue(appearance).toStdString()}};
    // Left out when nothing is stored, so the log tells an unset preference from an empty one.
    if (persisted.isValid()) fields.emplace_back("persistedAppearance", persisted.toString().toStdString());
    fields.emplace_back("bundleIdentifier", bundle.identifier.toStdString());
    fields.emplace_back("applicationPath", QCoreApplication::applicationFilePath().toStdString());
    dockTileLog().info("Posting Dock icon preference notification", fields);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        dockTileLog().notice("No session bus; the Dock icon preference notification is dropped");
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/io/corvell/Tandril"),
                                                     QStringLiteral("io.corvell.Tandril.DockTile"),
                                                     QStringLiteral("TandrilDockIconAppearanceDidChange"));
    // Receivers read the arguments by position: the bundle identifier first, then the raw value.
    signal << bundle.identifier << dockIconRawValue(appearance);
    // A successful send means the message was queued, not that anyone was listening.
    if (!bus.send(signal)) dockTileLog().error("Could not post the Dock icon preference notification");
}

} // namespace tandril
