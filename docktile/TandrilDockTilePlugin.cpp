#include "TandrilDockTilePlugin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QPainter>

namespace tandril {

namespace {

Q_LOGGING_CATEGORY(dockTilePlugin, "io.corvell.mirrowbay.DockTilePlugin")

// The application's own settings store (organization "io.corvell", application "Tandril").
std::unique_ptr<QSettings> openPreferences()
{
    return std::make_unique<QSettings>(QStringLiteral("io.corvell"), QStringLiteral("Tandril"));
}

} // namespace

TandrilDockTilePlugin::TandrilDockTilePlugin() : preferences_(openPreferences())
{
    log("info", "diagnostic", "Initialized Dock tile plug-in", std::nullopt, true);
    connected_ = QDBusConnection::sessionBus().connect(
        QString(), QString::fromLatin1(signalPath), QString::fromLatin1(signalInterface), QString::fromLatin1(signalName),
        this, SLOT(dockIconPreferenceDidChange(QString, QVariantMap)));
}

TandrilDockTilePlugin::~TandrilDockTilePlugin()
{
    // Before the library can be unloaded, nothing may call into it any more.
    if (connected_) {
        QDBusConnection::sessionBus().disconnect(QString(), QString::fromLatin1(signalPath),
                                                 QString::fromLatin1(signalInterface), QString::fromLatin1(signalName),
                                                 this, SLOT(dockIconPreferenceDidChange(QString, QVariantMap)));
    }
    log("info", "event", "Deinitialized Dock tile plug-in", std::nullopt, false);
}

std::optional<QString> TandrilDockTilePlugin::storedAppearance() const
{
    preferences_->sync();
    const auto value = preferences_->value(QString::fromLatin1(appearanceKey));
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

void TandrilDockTilePlugin::log(const char* level, const char* kind, const char* message,
                                const std::optional<QString>& appearance, bool withFields, bool withBundlePath) const
{
    QString fields = QStringLiteral("category=DockTile kind=%1").arg(QString::fromLatin1(kind));
    if (withFields) {
        const auto shown = appearance ? appearance : storedAppearance();
        fields += QStringLiteral(" appearance=%1 hasDockTile=%2 processName=%3 principalClassBundlePath=%4")
                      .arg(shown.value_or(QStringLiteral("(none)")), dockTile_ ? QStringLiteral("true") : QStringLiteral("false"),
                           QCoreApplication::applicationName(), QString::fromLatin1(imageResource));
        if (withBundlePath) fields += QStringLiteral(" pluginBundlePath=%1").arg(QString::fromLatin1(imageResource));
    }
    const QString line = QString::fromLatin1(message) + QStringLiteral(" ") + fields;
    if (qstrcmp(level, "error") == 0) {
        qCWarning(dockTilePlugin).noquote() << "error:" << line;
    } else if (qstrcmp(level, "warning") == 0) {
        qCWarning(dockTilePlugin).noquote() << line;
    } else {
        qCInfo(dockTilePlugin).noquote() << line;
    }
}

void TandrilDockTilePlugin::setDockTile(DockTileSurface* tile)
{
    dockTile_ = tile;
    if (tile) {
        const auto stored = storedAppearance();
        log("info", "event", "Dock assigned a tile to the plug-in", stored, true);
        applyAppearance(stored);
    } else {
        imageView_ = QImage();
        log("info", "event", "Dock tile was removed", std::nullopt, false);
    }
}

void TandrilDockTilePlugin::dockIconPreferenceDidChange(const QString& object, const QVariantMap& userInfo)
{
    if (object != QString::fromLatin1(bundleIdentifier)) return; // another sender's signal
    const auto value = userInfo.value(QStringLiteral("appearance"));
    const std::optional<QString> appearance =
        value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    log("info", "event", "Received Dock icon preference notification", appearance, true);
    applyAppearance(appearance);
}

void TandrilDockTilePlugin::applyAppearance(const std::optional<QString>& appearance)
{
    if (!dockTile_) {
        log("warning", "state", "Could not update because Dock has not assigned a tile", appearance, true);
        return;
    }
    if (appearance != QStringLiteral("treeStump")) {
        dockTile_->setContentImage(QImage());
        imageView_ = QImage();
        dockTile_->display();
        log("info", "state", "Displayed the standard Dock icon", appearance, true);
        return;
    }
    const QImage image(QString::fromLatin1(imageResource));
    if (image.isNull()) {
        log("error", "diagnostic", "Could not load the custom Dock icon image", appearance, true, true);
        return;
    }
    // The image fills the tile, scaled proportionally and centred.
    const QSize size = dockTile_->size();
    QImage view(size, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    QPainter painter(&view);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize scaled = image.size().scaled(size, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled),
                      image);
    painter.end();
    imageView_ = view;
    ++imageViewsMade_;
    dockTile_->setContentImage(imageView_);
    dockTile_->display();
    log("info", "state", "Displayed the custom Dock icon", appearance, true, true);
}

} // namespace tandril
