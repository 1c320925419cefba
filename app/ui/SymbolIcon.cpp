/*
 * Turns symbol names into icons from two sources: a few shapes painted by DrawnSymbolEngine, and
 * theme icons looked up through one table. symbolIcon tries the drawn shapes first and only then
 * sets up the fallback theme and asks for an icon by its theme name. tintedSymbolPixmap builds on
 * symbolIcon, uses the icon's opacity as a mask for one colour and keeps the result in the
 * application-wide pixmap cache. The painting functions work in a 16-unit square scaled to the
 * requested size; the filled shapes cut their marks out by clearing pixels, so they need a
 * transparent pixmap of their own.
 */
#include "app/ui/SymbolIcon.h"

#include "app/ui/NamedColors.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace tandril {
namespace {

// Built on the first call and shared from then on. Several symbols may lead to the same theme
// icon, as pin and pin.fill do, so the mapping cannot be read backwards.
const QHash<QString, QString>& symbolTable()
{
    // Extend this table as views need symbols; one entry per symbol name.
    static const QHash<QString, QString> table{
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("gearshape"), QStringLiteral("configure")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("vcs-merge")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("user-identity")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch")},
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
        // Horizontal dots: "overflow-menu" stands them on end.
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("process-stop")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-filter")},
        {QStringLiteral("tree"), QStringLiteral("view-list-tree")},
        {QStringLiteral("dice"), QStringLiteral("roll")},
        {QStringLiteral("house.fill"), QStringLiteral("go-home")},
        {QStringLiteral("circle"), QStringLiteral("media-record")},
        {QStringLiteral("progress.indicator"), QStringLiteral("view-refresh")},
    };
    return table;
}

// The warning triangle with its exclamation mark, in a 16-unit square: filled with the mark cut
// out of it, or outlined with the mark drawn.
void paintWarningTriangle(QPainter& painter, qreal size, const QColor& color, bool filled)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Coordinates are sixteenths of the side: at size 32 a unit is 2, so the filled triangle's tip
    // at (8, 1.2) lands on pixel position (16, 2.4).
    const qreal unit = size / 16.0;
    QPainterPath outline;
    if (filled) {
        outline.moveTo(8 * unit, 1.2 * unit);
        outline.lineTo(15.2 * unit, 14.4 * unit);
        outline.lineTo(0.8 * unit, 14.4 * unit);
    } else {
        outline.moveTo(8 * unit, 1.8 * unit);
        outline.lineTo(14.6 * unit, 13.9 * unit);
        outline.lineTo(1.4 * unit, 13.9 * unit);
    }
    outline.closeSubpath();
    // Stroking the filled shape in its own colour with round joins rounds its corners and widens
    // it by half the pen, 0.6 units.
    painter.setPen(QPen(color, (filled ? 1.2 : 1.3) * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
    painter.drawPath(outline);
    // Clear turns whatever the pen covers transparent and ignores the pen's colour, so the mark
    // becomes a hole. The mode is still set on return: painting anything more with this painter
    // would erase too, unless the mode is reset first.
    if (filled) painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(filled ? QColor(Qt::black) : color, 1.7 * unit, Qt::SolidLine, Qt::RoundCap));
    const qreal markEnd = filled ? 9.6 : 9.2;
    painter.drawLine(QPointF(8 * unit, 5.6 * unit), QPointF(8 * unit, markEnd * unit));
    // A point drawn with a round cap is a dot as wide as the pen. Filled, the bar ends at 9.6 and
    // the dot sits at 12.1; outlined, they are at 9.2 and 11.7.
    painter.drawPoint(QPointF(8 * unit, (markEnd + 2.5) * unit));
}

// The exclamation mark in a ring, in a 16-unit square.
void paintExclamationCircle(QPainter& painter, qreal size, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    painter.setPen(QPen(color, 1.4 * unit));
    painter.setBrush(Qt::NoBrush);
    // The ring is centred on (8, 8) and runs from 1.7 to 14.3; half of the 1.4 pen takes its outer
    // edge to 1 and 15, still inside the square.
    painter.drawEllipse(QRectF(1.7 * unit, 1.7 * unit, 12.6 * unit, 12.6 * unit));
    painter.setPen(QPen(color, 1.6 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8 * unit, 4.8 * unit), QPointF(8 * unit, 8.9 * unit));
    painter.drawPoint(QPointF(8 * unit, 11.3 * unit));
}

// The secondary text's colour as it shows over a window, without its transparency: a symbol
// tinted through its shape then takes the tint's own strength.
QColor opaqueSecondaryText()
{
    const QColor text = SharedColors::secondaryText();
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    const float alpha = text.alphaF();
    // Alpha blending for one channel: text 0.2 at alpha 0.5 over a window of 1.0 gives 0.2 * 0.5 +
    // 1.0 * 0.5 = 0.6. The colour built from the three results is fully opaque.
    auto mix = [alpha](float over, float under) { return over * alpha + under * (1 - alpha); };
    return QColor::fromRgbF(mix(text.redF(), window.redF()), mix(text.greenF(), window.greenF()),
                            mix(text.blueF(), window.blueF()));
}

// A closed book standing up, in a 16-unit square, its spine down the left side of the cover:
// outlined with the spine filled, or filled with the spine cut apart from the cover's face.
void paintBook(QPainter& painter, qreal size, const QColor& color, bool filled)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    const QRectF cover(2.9 * unit, 1.3 * unit, 10.4 * unit, 13.4 * unit);
    QPainterPath shape;
    shape.addRoundedRect(cover, 1.8 * unit, 1.8 * unit);
    // The cover starts at 2.9, so the spine's edge stands at 5.9 and the cover's face runs on to
    // 13.3.
    const qreal spine = cover.left() + 3 * unit;
    if (filled) {
        painter.fillPath(shape, color);
        // The 1.1-unit line around 5.9 is erased, leaving a gap from 5.35 to 6.45 between spine
        // and face. The flat caps end it exactly at the cover's top and bottom.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::black, 1.1 * unit, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(spine, cover.top()), QPointF(spine, cover.bottom()));
        return;
    }
    painter.setPen(QPen(color, 1.3 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    QPainterPath band;
    band.addRect(QRectF(cover.left(), cover.top(), spine - cover.left(), cover.height()));
    // Intersecting the band with the cover keeps the spine's left corners rounded; the bare
    // rectangle would stick out of them.
    painter.fillPath(band.intersected(shape), color);
}

// Symbols drawn here rather than taken from the icon theme, whose shape for them is another
// one: Breeze's small warning icon is a speech bubble, not a triangle, it has no exclamation
// mark in a circle, and no book (its nearest is a folder with git's mark).
class DrawnSymbolEngine : public QIconEngine {
public:
    enum class Shape { triangle, filledTriangle, exclamationCircle, book, filledBook };
    explicit DrawnSymbolEngine(Shape shape) : shape_(shape) {}

    // Paints the symbol on a transparent pixmap of `size` actual pixels. It takes a square of the
    // shorter side, starting at the top left corner: 24 by 16 gives a 16-pixel symbol. A new shape
    // needs a case in the switch here and a name in drawnSymbol.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pixmap(size);
        // A new QPixmap holds undefined pixels, so it is filled before anything is painted over
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const qreal side = std::min(size.width(), size.height());
        const bool warning = shape_ == Shape::triangle || shape_ == Shape::filledTriangle;
        const bool book = shape_ == Shape::book || shape_ == Shape::filledBook;
        QColor color = warning ? SharedColors::orange() : book ? opaqueSecondaryText() : SharedColors::secondaryText();
        // This replaces the colour's own alpha instead of scaling it, so disabled symbols end at
        // 0.4 however transparent their colour was.
        if (mode == QIcon::Disabled) color.setAlphaF(0.4f);
        switch (shape_) {
        case Shape::exclamationCircle: paintExclamationCircle(painter, side, color); break;
        case Shape::triangle:
        case Shape::filledTriangle: paintWarningTriangle(painter, side, color, shape_ == Shape::filledTriangle); break;
        case Shape::book:
        case Shape::filledBook: paintBook(painter, side, color, shape_ == Shape::filledBook); break;
        }
        return pixmap;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Through a pixmap: the cut-out mark must not clear what the painter has below.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap is made in device pixels and then marked with the ratio: a 16 by 16 rectangle
        // at ratio 2 gets 32 by 32 pixels and still covers 16 by 16 units.
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }
    // The shape is the whole state of an engine, so a copy needs nothing else; a field added later
    // has to be carried over here.
    QIconEngine* clone() const override { return new DrawnSymbolEngine(shape_); }

private:
    Shape shape_;
};

// The QIcon takes ownership of the engine given to it. A null icon means that the name is not
// drawn here, which sends symbolIcon on to the theme.
QIcon drawnSymbol(const QString& symbolName)
{
    using Shape = DrawnSymbolEngine::Shape;
    if (symbolName == QStringLiteral("exclamationmark.triangle")) return QIcon(new DrawnSymbolEngine(Shape::triangle));
    if (symbolName == QStringLiteral("exclamationmark.triangle.fill")) {
        return QIcon(new DrawnSymbolEngine(Shape::filledTriangle));
    }
    if (symbolName == QStringLiteral("exclamationmark.circle")) {
        return QIcon(new DrawnSymbolEngine(Shape::exclamationCircle));
    }
    if (symbolName == QStringLiteral("book.closed")) return QIcon(new DrawnSymbolEngine(Shape::book));
    if (symbolName == QStringLiteral("book.closed.fill")) return QIcon(new DrawnSymbolEngine(Shape::filledBook));
    return {};
}

// Readies the theme lookup once per process: the static's initialiser runs on the first call and
// is skipped afterwards, so a theme name set later is not overwritten.
void installFallbackTheme()
{
    static const bool installed = [] {
        // Platforms without a desktop theme (offscreen, minimal) search only the resources;
        // the system's icon folders make the bundled fallback theme reachable there too.
        QStringList searchPaths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory)) {
            // Added folders go to the end, so the paths already set are searched first.
            if (!searchPaths.contains(folder)) searchPaths.append(folder);
        }
        QIcon::setThemeSearchPaths(searchPaths);
        // hicolor is the freedesktop base theme that other themes fall back on, so it counts here
        // as no choice made. A name other than that is left alone, for the fallback here and for
        // the main theme below.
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
    // A name without an entry gives an empty string, and the lookup does not add one.
    return symbolTable().value(symbolName);
}

QIcon symbolIcon(const QString& symbolName)
{
    // The drawing wins over the table: exclamationmark.circle has an entry there too, but is
    // painted here.
    if (QIcon drawn = drawnSymbol(symbolName); !drawn.isNull()) return drawn;
    installFallbackTheme();
    const QString name = symbolIconName(symbolName);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

QPixmap tintedSymbolPixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio)
{
    // The key holds all the inputs: pin at size 16 in opaque red at ratio 2 becomes
    // tandril-symbol:pin:16:ffff0000:2. A new parameter that changes the pixels must join it, or
    // callers would get each other's pixmaps.
    const QString key = QStringLiteral("tandril-symbol:%1:%2:%3:%4")
                            .arg(symbolName)
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const QIcon icon = symbolIcon(symbolName);
    // Nothing is cached for a missing symbol, so it is looked up again on the next call.
    if (icon.isNull()) return {};
    QPixmap shape = icon.pixmap(QSize(size, size), devicePixelRatio);
    // Sized from what the icon returned and not from `size`, as a theme icon may come back smaller
    // than asked. With the same ratio set, the shape is copied pixel for pixel.
    QPixmap tinted(shape.size());
    tinted.setDevicePixelRatio(shape.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, shape);
    // SourceIn keeps the new colour only where the shape already is, scaled by the shape's alpha:
    // a half-transparent edge pixel gets the tint at half strength, and the icon's own colours
    // disappear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in pixels while the painter counts in device-independent units, so at ratio
    // 2 it reaches past the pixmap and is clipped; the whole surface is covered either way.
    painter.fillRect(tinted.rect(), color);
    // The painter has to let go of the pixmap before the cache and the caller share it.
    painter.end();
    QPixmapCache::insert(key, tinted);
    return tinted;
}

} // namespace tandril
