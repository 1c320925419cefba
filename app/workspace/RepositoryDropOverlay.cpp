/*
 * Draws a translucent prompt over its parent and fades it with a property animation. setTargeted()
 * picks the fade's direction; the animation then writes `opacity` through setOpacity(), which
 * schedules a repaint, and paintEvent() multiplies everything it draws by that value. cardRect()
 * gives the card's place and size, and shadow() blurs a picture of that size once and keeps it, so
 * the frames of a fade reuse it.
 */
#include "app/workspace/RepositoryDropOverlay.h"

#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>
#include <vector>

namespace tandril {

namespace {

constexpr qreal shadowRadius = 18;
constexpr qreal shadowOffset = 8;
constexpr qreal shadowOpacity = 0.12;
// Room around the card for the blur, 36 pixels a side. Three passes of radius 6 carry alpha at
// most 18 pixels outwards, so nothing is cut off at the image's edge.
constexpr int shadowPadding = int(2 * shadowRadius);

// One pass of a box blur of `radius` over the alpha values, along rows (`stride` 1) or columns.
void boxBlur(std::vector<int>& alpha, int width, int height, int radius, bool rows)
{
    // Results go to a separate line first, because the running sum still has to subtract original
    // values behind the current position.
    std::vector<int> line(static_cast<std::size_t>(rows ? width : height));
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> int& {
            return alpha[static_cast<std::size_t>(rows ? l * width + i : i * width + l)];
        };
        // The window around index 0; positions outside the line count as zero. Each later step
        // drops one value and adds one: at radius 6, moving from index 10 to 11 subtracts index 4
        // and adds index 17, and the divisor stays 13.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? at(i) : 0;
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = sum / (2 * radius + 1);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0) sum -= at(leaving);
            if (entering < length) sum += at(entering);
        }
        for (int i = 0; i < length; ++i) at(i) = line[static_cast<std::size_t>(i)];
    }
}

} // namespace

RepositoryDropOverlay::RepositoryDropOverlay(QWidget* parent)
    : QWidget(parent), fade_(new QPropertyAnimation(this, "opacity", this))
{
    setObjectName(QStringLiteral("repositoryDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(prompt());
    // Ease-out: fast at first, settling at the end.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    fade_->setEasingCurve(easeOut);
    fade_->setDuration(fadeMilliseconds);
    // stop() doesn't emit finished, so a fade-out that is reversed midway never hides the overlay;
    // one that has run down to 0 does.
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (!targeted_) hide();
    });
    hide();
}

QString RepositoryDropOverlay::prompt() const
{
    return appText("repositoryDropPrompt");
}

void RepositoryDropOverlay::setTargeted(bool targeted)
{
    if (targeted == targeted_) return;
    targeted_ = targeted;
    fade_->stop();
    // Starts from the opacity reached so far, so a reversal at 0.4 goes on from 0.4 without a
    // jump.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(targeted ? 1.0 : 0.0);
    if (targeted) show();
    fade_->start();
}

void RepositoryDropOverlay::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

QRectF RepositoryDropOverlay::cardRect() const
{
    // Font and spacing must match paintEvent(): a margin of 18 on both sides, a square icon as
    // high as the text, and a gap of 8. With a height of 20 and a prompt 200 wide the card is 264
    // by 44.
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int contentWidth = metrics.height() + 8 + metrics.horizontalAdvance(prompt());
    QRectF card(0, 0, contentWidth + 36, metrics.height() + 24);
    card.moveCenter(QRectF(rect()).center());
    return card;
}

const QImage& RepositoryDropOverlay::shadow(const QSizeF& card)
{
    // Only the size is compared: the picture doesn't depend on where the card lies.
    if (card == shadowCard_ && !shadow_.isNull()) return shadow_;
    shadowCard_ = card;
    const int width = int(std::ceil(card.width())) + 2 * shadowPadding;
    const int height = int(std::ceil(card.height())) + 2 * shadowPadding;
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(shadowPadding, shadowPadding), card), 8, 8);
        painter.fillPath(path, Qt::black);
    }
    // Three box passes come close to the gaussian blur of the radius.
    std::vector<int> alpha(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) alpha[static_cast<std::size_t>(y * width + x)] = qAlpha(shape.pixel(x, y));
    }
    const int box = std::max(1, int(shadowRadius / 3));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, width, height, box, true);
        boxBlur(alpha, width, height, box, false);
    }
    shadow_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Full alpha 255 becomes 30. Black has no colour to scale, so the value is valid
            // premultiplied as it stands.
            const int a = int(alpha[static_cast<std::size_t>(y * width + x)] * shadowOpacity);
            shadow_.setPixel(x, y, qRgba(0, 0, 0, a));
        }
    }
    return shadow_;
}

void RepositoryDropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    QColor accent = palette().color(QPalette::Highlight);
    QColor tint = accent;
    tint.setAlphaF(0.12f);
    painter.fillRect(rect(), tint);

    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    QFontMetrics metrics(font);
    const int iconSize = metrics.height();
    const QString text = prompt();
    const QRectF card = cardRect();

    // Shadow: black at 0.12, blurred over 18, 8 points down.
    painter.drawImage(card.topLeft() + QPointF(-shadowPadding, shadowOffset - shadowPadding), shadow(card.size()));
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    painter.fillPath(shape, palette().color(QPalette::Window));
    QColor border = accent;
    border.setAlphaF(0.28f);
    painter.setPen(QPen(border, 1));
    // Stroked inside its edge.
    QPainterPath inner;
    // A pen 1 wide, centred half a unit in, covers just the outermost unit of the card; the radius
    // shrinks by the same half.
    inner.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    painter.drawPath(inner);

    QRect iconRect(int(card.left() + 18), int(card.center().y() - iconSize / 2.0), iconSize, iconSize);
    symbolIcon(QStringLiteral("folder.badge.plus")).paint(&painter, iconRect);
    painter.setPen(palette().color(QPalette::WindowText));
    QRectF textRect(iconRect.right() + 8, card.top(), metrics.horizontalAdvance(text) + 4, card.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
}

} // namespace tandril
