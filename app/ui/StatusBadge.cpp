/*
 * Draws a git status as a small tinted capsule around a short title. The stored status decides
 * both colour and text, which are worked out anew whenever they are needed, so setStatus only has
 * to store it, then ask for a new layout and a repaint. Measuring and painting share one font and
 * must keep matching margins.
 */
#include "app/ui/StatusBadge.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace tandril {

StatusBadge::StatusBadge(GitStatus status, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStatus(status);
}

void StatusBadge::setStatus(const GitStatus& status)
{
    status_ = status;
    setAccessibleName(appText("gitStatusAccessibility", {status_.summary()}));
    updateGeometry();
    update();
}

bool StatusBadge::isCleanBadge(const GitStatus& status)
{
    return status.isKnown && status.changedCount == 0 && status.aheadCount == 0 && status.behindCount == 0;
}

QColor StatusBadge::tint() const
{
    return isCleanBadge(status_) ? SharedColors::success() : SharedColors::orange();
}

QString StatusBadge::text() const
{
    return QString::fromStdString(status_.badgeTitle());
}

QFont StatusBadge::badgeFont() const
{
    QFont caption = font();
    // A 10 pt font gives 8.5; 8 pt would give 6.8 and is raised to 7, as is a font sized in
    // pixels, whose point size reads -1.
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() * 0.85));
    caption.setWeight(QFont::Medium);
    return caption;
}

QSize StatusBadge::sizeHint() const
{
    QFontMetrics metrics(badgeFont());
    // 16 is the 8 pixels paintEvent leaves on either side, 6 the 3 above and below; change them
    // together.
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint();
    fill.setAlphaF(0.12f);
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter.fillPath(capsule, fill);
    painter.setFont(badgeFont());
    painter.setPen(tint());
    painter.drawText(rect().adjusted(8, 3, -8, -3), Qt::AlignCenter, text());
}

void StatusBadge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

} // namespace tandril
