/*
 * Turns one appearance value into the content of the Dock tile and into the launcher icon of the
 * host's desktop entry. The value comes either from the settings, read when setDockTile hands over
 * a tile, or from a session-bus signal, whose value is used without consulting the settings. Both
 * ways end in applyAppearance, which draws first and then calls updateLauncherIcon; without a tile
 * it changes neither. The tile pointer is borrowed and kept until the next setDockTile, so it has
 * to stay valid until the host replaces it or passes nullptr.
 */
#include "TandrilDockTilePlugin.h"

#include "DockTileLayout.h"
#include "LauncherIconOverride.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>

#include <dlfcn.h>

namespace tandril {

namespace {

// Info and debug records stay out of the terminal unless QT_LOGGING_RULES asks for them.
Q_LOGGING_CATEGORY(dockTilePlugin, "io.corvell.mirrowbay.DockTilePlugin", QtWarningMsg)

// The application's own settings store (organization "io.corvell", application "Tandril").
std::unique_ptr<QSettings> openPreferences()
{
    return std::make_unique<QSettings>(QStringLiteral("io.corvell"), QStringLiteral("Tandril"));
}

// One key=value field; a value with blanks or quotes is quoted so the record stays parseable.
// An absent value has no field at all: "(none)" would read as a stored text.
QString field(const char* key, const std::optional<QString>& value)
{
    if (!value) return {};
    QString text = *value;
    if (text.isEmpty() || text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n'))) {
        // Backslashes are doubled first, because the later replacements add backslashes of their
        // own that must stay single. The value say "hi" becomes "say \"hi\"".
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    // The leading blank lets fields be appended one after another. Both arguments go in with one
    // call, so a %2 inside the value is not taken for a placeholder.
    return QStringLiteral(" %1=%2").arg(QString::fromLatin1(key), text);
}

// On this desktop a host application is known by its desktop entry, as launchers know it.
std::optional<QString> hostIdentifier()
{
    // The name is used without its suffix, as updateLauncherIcon appends ".desktop": "tandril"
    // leads to "tandril.desktop".
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

} // namespace

QString TandrilDockTilePlugin::pluginBundlePath()
{
    // The file this code was loaded from (each loaded copy has its own), in the plug-ins folder
    // of its layout.
    static const QString path = [] {
        // Runs once per loaded library, and the path is kept from then on. It is empty when the
        // loader cannot name the file.
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&TandrilDockTilePlugin::pluginBundlePath), &info) == 0 ||
            !info.dli_fname) {
            return QString();
        }
        const QString loaded = QFile::decodeName(info.dli_fname);
        // Links are resolved because imagePath climbs a fixed number of folders from the real
        // file; a link from elsewhere would lead to another prefix. The canonical path is empty
        // when the file no longer exists, hence the fallback.
        const QString real = QFileInfo(loaded).canonicalFilePath();
        return real.isEmpty() ? QFileInfo(loaded).absoluteFilePath() : real;
    }();
    return path;
}

// With the plug-in at /usr/lib/tandril/plugins/TandrilDockTile.so, three folders up from the
// plug-ins folder is /usr, which gives /usr/share/tandril/TandrilDockTile.png. Whether the image
// exists is not checked here.
QString TandrilDockTilePlugin::imagePath()
{
    const QDir plugins = QFileInfo(pluginBundlePath()).absoluteDir();
    const QString prefix = QDir::cleanPath(plugins.filePath(QString::fromLatin1(layout::prefixFromPluginsFolder)));
    return QDir(QDir(prefix).filePath(QString::fromLatin1(layout::resourcesFolder)))
        .filePath(QString::fromLatin1(layout::dockTileImage));
}

TandrilDockTilePlugin::TandrilDockTilePlugin() : preferences_(openPreferences())
{
    // With no appearance passed, this record already reads the settings, so preferences_ has to be
    // open by now.
    log("info", "diagnostic", "Initialized Dock tile plug-in", std::nullopt, true);
    // The empty service name accepts the signal from any sender, which is why the slot checks the
    // object itself. If the bus is unavailable this yields false, and the stored appearance is
    // still applied when a tile arrives.
    connected_ = QDBusConnection::sessionBus().connect(
        QString(), QString::fromLatin1(signalPath), QString::fromLatin1(signalInterface), QString::fromLatin1(signalName),
        this, SLOT(dockIconPreferenceDidChange(QString, QVariantMap)));
}

TandrilDockTilePlugin::~TandrilDockTilePlugin()
{
    // Before the library can be unloaded, nothing may call into it any more.
    if (connected_) {
        // The arguments have to match those of the connect call, since the connection is
        // identified by them.
        QDBusConnection::sessionBus().disconnect(QString(), QString::fromLatin1(signalPath),
                                                 QString::fromLatin1(signalInterface), QString::fromLatin1(signalName),
                                                 this, SLOT(dockIconPreferenceDidChange(QString, QVariantMap)));
    }
    log("info", "event", "Deinitialized Dock tile plug-in", std::nullopt, false);
}

std::optional<QString> TandrilDockTilePlugin::storedAppearance() const
{
    // The settings object lives as long as the plug-in while another process writes the file; sync
    // picks up those changes.
    preferences_->sync();
    const auto value = preferences_->value(QString::fromLatin1(appearanceKey));
    // A value of another type counts as absent. An INI value with a bare comma, for example, comes
    // back as a string list.
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// An absent appearance is replaced by the stored one when fields are wanted, so a record can show
// a value the caller did not pass. Levels other than "error" and "warning" are logged as info.
void TandrilDockTilePlugin::log(const char* level, const char* kind, const char* message,
                                const std::optional<QString>& appearance, bool withFields, bool withBundlePath) const
{
    QString fields = QStringLiteral("category=DockTile kind=%1").arg(QString::fromLatin1(kind));
    if (withFields) {
        const QString bundle = pluginBundlePath();
        fields += field("appearance", appearance ? appearance : storedAppearance());
        fields += field("hasDockTile", dockTile_ ? QStringLiteral("true") : QStringLiteral("false"));
        fields += field("processName", QCoreApplication::applicationName());
        fields += field("hostBundleIdentifier", hostIdentifier());
        fields += field("principalClassBundlePath", bundle);
        if (withBundlePath) fields += field("pluginBundlePath", bundle);
    }
    const QString line = QString::fromLatin1(message) + QLatin1Char(' ') + fields;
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
    // Stored before anything else, since both the record and applyAppearance read it.
    dockTile_ = tile;
    if (tile) {
        // Read once, so that the record and the tile show the same value.
        const auto stored = storedAppearance();
        log("info", "event", "Dock assigned a tile to the plug-in", stored, true);
        applyAppearance(stored);
    } else {
        // Only the plug-in's own image is dropped. The launcher icon override is left in place.
        imageView_ = QImage();
        log("info", "event", "Dock tile was removed", std::nullopt, false);
    }
}

void TandrilDockTilePlugin::dockIconPreferenceDidChange(const QString& object, const QVariantMap& userInfo)
{
    if (object != QString::fromLatin1(bundleIdentifier)) return; // another sender's signal
    const auto value = userInfo.value(QStringLiteral("appearance"));
    // A missing key gives an invalid variant, which ends up as no appearance and therefore as the
    // standard icon.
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
    // An empty optional differs from every string, so an absent value takes this branch, as does
    // any other text, including one that differs only in case.
    if (appearance != QStringLiteral("treeStump")) {
        dockTile_->setContentImage(QImage());
        imageView_ = QImage();
        dockTile_->display();
        log("info", "state", "Displayed the standard Dock icon", appearance, true);
        updateLauncherIcon(false);
        return;
    }
    // Read anew each time from the layout's resources: a missing file is reported, not hidden.
    const QImage image(imagePath());
    // Returning here leaves the tile's previous content and the launcher icon as they were.
    if (image.isNull()) {
        log("error", "diagnostic", "Could not load the custom Dock icon image", appearance, true, true);
        return;
    }
    // The image fills the tile, scaled proportionally and centred.
    const QSize size = dockTile_->size();
    QImage view(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size holds uninitialized pixels; without the fill, the margins
    // around the scaled image would show them.
    view.fill(Qt::transparent);
    QPainter painter(&view);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200x100 image on a 128x128 tile becomes 128x64 and is drawn at (0, 32).
    const QSize scaled = image.size().scaled(size, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled),
                      image);
    // The painter has to finish with the view before the image is shared with imageView_ and the
    // tile.
    painter.end();
    imageView_ = view;
    ++imageViewsMade_;
    dockTile_->setContentImage(imageView_);
    dockTile_->display();
    log("info", "state", "Displayed the custom Dock icon", appearance, true, true);
    updateLauncherIcon(true);
}

// The outcome is only logged: a failure here does not undo what the tile already shows.
void TandrilDockTilePlugin::updateLauncherIcon(bool treeStump) const
{
    const auto host = hostIdentifier();
    if (!host) return; // a host without a desktop entry has no launcher icon
    LauncherIconOverride launcherIcon(*host + QStringLiteral(".desktop"));
    const bool done = treeStump ? launcherIcon.put(imagePath()) : launcherIcon.remove();
    const QString entry = field("desktopEntry", launcherIcon.userEntryPath());
    // The search for an installed entry runs only after a failed put, to tell an expected failure
    // from one worth a warning.
    if (!done && treeStump && !launcherIcon.hasInstalledEntry()) {
        // Started from a build folder: no installed entry, so no launcher shows Tandril's icon.
        qCDebug(dockTilePlugin).noquote() << "No installed desktop entry for the launcher icon override"
                                          << QStringLiteral("category=DockTile kind=state") + entry;
    } else if (!done) {
        qCWarning(dockTilePlugin).noquote() << (treeStump ? "Could not put the launcher icon override in place"
                                                          : "Could not remove the launcher icon override")
                                            << QStringLiteral("category=DockTile kind=state") + entry;
    } else if (treeStump) {
        // A successful removal is not logged, since remove also returns true when there was
        // nothing to remove.
        qCInfo(dockTilePlugin).noquote() << "Put the launcher icon override in place"
                                         << QStringLiteral("category=DockTile kind=state") + entry;
    }
}

} // namespace tandril
