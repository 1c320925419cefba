#include "app/ui/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QStringList>

namespace tandril {
namespace {

const QHash<QString, QString>& symbolTable()
{
    // Extend this table as views need symbols; one entry per symbol name.
    static const QHash<QString, QString> table{
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("gearshape"), QStringLiteral("configure")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("vcs-merge")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("user-identity")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("dialog-error")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("dialog-ok")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("pin"), QStringLiteral("pin")},
        {QStringLiteral("pin.fill"), QStringLiteral("pin")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-collapse-right")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-collapse-left")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("download")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("app"), QStringLiteral("application-x-executable")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
        {QStringLiteral("xmark.circle"), QStringLiteral("edit-clear")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("tools")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral("list-remove")},
        {QStringLiteral("line.3.horizontal"), QStringLiteral("application-menu")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("vcs-branch")},
        {QStringLiteral("sparkles"), QStringLiteral("tools-wizard")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-context")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("dialog-messages")},
        {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
        {QStringLiteral("chevron.right"), QStringLiteral("arrow-right")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("window-new")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("house"), QStringLiteral("go-home")},
        {QStringLiteral("book.closed"), QStringLiteral("folder-git")},
        {QStringLiteral("ellipsis"), QStringLiteral("overflow-menu")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("process-stop")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-filter")},
        {QStringLiteral("tree"), QStringLiteral("view-list-tree")},
        {QStringLiteral("book.closed.fill"), QStringLiteral("folder-git")},
        {QStringLiteral("dice"), QStringLiteral("roll")},
        {QStringLiteral("house.fill"), QStringLiteral("go-home")},
        {QStringLiteral("circle"), QStringLiteral("media-record")},
        {QStringLiteral("progress.indicator"), QStringLiteral("view-refresh")},
    };
    return table;
}

void installFallbackTheme()
{
    static const bool installed = [] {
        // Platforms without a desktop theme (offscreen, minimal) search only the resources;
        // the system's icon folders make the bundled fallback theme reachable there too.
        QStringList searchPaths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory)) {
            if (!searchPaths.contains(folder)) searchPaths.append(folder);
        }
        QIcon::setThemeSearchPaths(searchPaths);
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QStringLiteral("hicolor")) {
            QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        }
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
            QIcon::setThemeName(QStringLiteral("breeze"));
        }
        return true;
    }();
    (void)installed;
}

} // namespace

QString symbolIconName(const QString& symbolName)
{
    return symbolTable().value(symbolName);
}

QIcon symbolIcon(const QString& symbolName)
{
    installFallbackTheme();
    const QString name = symbolIconName(symbolName);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QPixmap tintedSymbolPixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("tandril-symbol:%1:%2:%3:%4")
                            .arg(symbolName)
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const QIcon icon = symbolIcon(symbolName);
    if (icon.isNull()) return {};
    QPixmap shape = icon.pixmap(QSize(size, size), devicePixelRatio);
    QPixmap tinted(shape.size());
    tinted.setDevicePixelRatio(shape.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    QPixmapCache::insert(key, tinted);
    return tinted;
}

} // namespace tandril
