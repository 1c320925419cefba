#include "app/dock/DockTileRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandril {

const QColor DockTileRenderer::blue(0, 122, 255);
const QColor DockTileRenderer::red(255, 59, 48);
const QColor DockTileRenderer::green(52, 199, 89);

namespace {

QString count(std::int64_t value, std::int64_t limit)
{
    return value <= limit ? QString::number(value) : QString::number(limit) + QStringLiteral("+");
}

// Digits are laid out in cells of the widest digit's width, as monospaced digits are, whatever
// the font's own digits: "11" and "88" make pills of one width, and a count that changes keeps
// its place.
double digitCell(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

double advance(QChar character, const QFontMetricsF& metrics)
{
    return character.isDigit() ? digitCell(metrics) : metrics.horizontalAdvance(character);
}

double tabularWidth(const QString& text, const QFontMetricsF& metrics)
{
    double width = 0;
    for (QChar character : text) width += advance(character, metrics);
    return width;
}

// The text centred in `box`, each character in its own cell.
void drawTabular(QPainter& painter, const QRectF& box, const QString& text, const QFontMetricsF& metrics)
{
    double x = box.center().x() - tabularWidth(text, metrics) / 2;
    for (QChar character : text) {
        const double cell = advance(character, metrics);
        painter.drawText(QRectF(x, box.top(), cell, box.height()), Qt::AlignCenter, QString(character));
        x += cell;
    }
}

} // namespace

std::vector<DockTileRenderer::Segment> DockTileRenderer::segments(const DockJobBadge& badge)
{
    if (badge.isEmpty()) return {};
    const auto failures = badge.failureCount;
    const auto running = badge.runningCount;
    if (failures == 0 && running == 0) return {{QString(QChar(0x2713)), green}};
    if (failures == 0) return {{count(running, 99), blue}};
    if (running == 0) {
        if (failures == 1) return {{QStringLiteral("!"), red}};
        return {{QStringLiteral("! ") + count(failures, 99), red}};
    }
    return {{QStringLiteral("! ") + count(failures, 9), red}, {count(running, 9), blue}};
}

QImage DockTileRenderer::render(const QImage& icon, const std::optional<DockJobBadge>& badge, int size)
{
    QImage tile(size, size, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!icon.isNull()) painter.drawImage(QRectF(0, 0, size, size), icon);
    const auto parts = badge ? segments(*badge) : std::vector<Segment>{};
    if (parts.empty()) return tile;

    // The layout space has its origin at the top left here; the pill's top is 4 units below the
    // tile's top edge and its right edge 2 units in from the right.
    painter.scale(size / double(layoutSize), size / double(layoutSize));
    QFont font;
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(parts.size() == 1 ? 26 : 22);
    font.setStyleHint(QFont::SansSerif);
    const QFontMetricsF metrics(font);
    std::vector<double> widths;
    double total = 0;
    for (const auto& part : parts) {
        widths.push_back(std::max(tabularWidth(part.text, metrics) + 16, 34.0));
        total += widths.back();
    }
    const QRectF pill(126 - total, 4, total, 36);
    QPainterPath outline;
    outline.addRoundedRect(pill, 18, 18);

    painter.save();
    painter.setClipPath(outline);
    painter.setFont(font);
    double x = pill.left();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const QRectF segment(x, pill.top(), widths[i], pill.height());
        painter.fillRect(segment, parts[i].color);
        painter.setPen(Qt::white);
        drawTabular(painter, segment, parts[i].text, metrics);
        if (i > 0) painter.fillRect(QRectF(x, pill.top(), 1.0, pill.height()), QColor(255, 255, 255, 153));
        x += widths[i];
    }
    painter.restore();
    painter.setPen(QPen(Qt::white, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    return tile;
}

} // namespace tandril
