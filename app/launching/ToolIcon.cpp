/*
 * Finds an icon for a tool or a discovery result and paints it into a rounded square for the two
 * label widgets. A desktop entry's own icon is tried first, then the icon for the file's type,
 * then a generic file icon. The widgets keep only their side length; the tool or result is used
 * while painting and not stored.
 */
#include "app/launching/ToolIcon.h"

#include "app/ui/SymbolIcon.h"
#include "core/PathForm.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace tandril {

QIcon applicationFileIcon(const std::string& path)
{
    if (path.ends_with(".desktop")) {
        // An unreadable entry, or one without an icon, falls through to the file-type lookup
        // below.
        if (auto entry = readDesktopEntry(path, lastPathComponent(path)); entry && !entry->icon.empty()) {
            const QString icon = QString::fromStdString(entry->icon);
            // Icon values starting with a slash are image files; others are names looked up in the
            // current theme.
            QIcon image = icon.startsWith(QLatin1Char('/')) ? QIcon(icon) : QIcon::fromTheme(icon);
            if (!image.isNull()) return image;
        }
    }
    // The theme's icon for the file's type, or a generic one for a file that does not exist.
    symbolIcon(QStringLiteral("app")); // installs the fallback theme
    QFileIconProvider provider;
    QIcon icon = provider.icon(QFileInfo(QString::fromStdString(path)));
    return icon.isNull() ? provider.icon(QFileIconProvider::File) : icon;
}

QIcon toolIcon(const WorkspaceTool& tool)
{
    // A present host path counts even when empty: then the symbol shows.
    const std::string& path = tool.hostApplicationPath ? *tool.hostApplicationPath : tool.executablePath;
    if (path.empty()) {
        return symbolIcon(tool.launchStyle == WorkspaceTool::LaunchStyle::executable ? QStringLiteral("terminal")
                                                                                      : QStringLiteral("app"));
    }
    return applicationFileIcon(path);
}

QIcon discoveryIcon(const ToolDiscoveryResult& result)
{
    return applicationFileIcon(result.hostApplicationPath.value_or(result.executablePath));
}

QPixmap roundedIconPixmap(const QIcon& icon, int size, qreal devicePixelRatio)
{
    // Backing store in device pixels: side 32 at ratio 2 gives 64 by 64. Once the ratio is set,
    // painting uses logical units from 0 to 32.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, and the corners outside the clip are not painted later.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // A side of 50 gives a radius of 9.
    const qreal radius = toolIconCornerRatio * size;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    // Stretched to the whole square, whatever the icon's own aspect.
    const QPixmap image = icon.pixmap(QSize(size, size), devicePixelRatio);
    // The target is in logical units, but the source rectangle is in the image's device pixels, so
    // the whole image is used at any ratio.
    painter.drawPixmap(QRectF(0, 0, size, size), image, QRectF(image.rect()));
    return pixmap;
}

ToolIconView::ToolIconView(const WorkspaceTool& tool, int size, QWidget* parent) : QLabel(parent), size_(size)
{
    setFixedSize(size, size);
    setTool(tool);
}

void ToolIconView::setTool(const WorkspaceTool& tool)
{
    // Rendered for the screen ratio at the time of this call.
    setPixmap(roundedIconPixmap(toolIcon(tool), size_, devicePixelRatioF()));
}

DiscoveryIconView::DiscoveryIconView(const ToolDiscoveryResult& result, int size, QWidget* parent)
    : QLabel(parent), size_(size)
{
    setFixedSize(size, size);
    setPixmap(roundedIconPixmap(discoveryIcon(result), size_, devicePixelRatioF()));
}

} // namespace tandril
