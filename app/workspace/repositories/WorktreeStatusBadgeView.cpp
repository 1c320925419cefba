/*
 * Keeps one badge value and draws it as a widget fixed to the badge's own size in the current
 * font; setBadge and changeEvent decide whether the layout, the drawing or both are out of date.
 */
#include "app/workspace/repositories/WorktreeStatusBadgeView.h"

#include "app/ui/NamedColors.h"

#include <QEvent>
#include <QPainter>

namespace tandril {

WorktreeStatusBadgeView::WorktreeStatusBadgeView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WorktreeStatusBadgeView::setBadge(const QString& title, const QColor& color)
{
    const WorktreeStatusBadge next{title, color, false};
    if (next == badge_) return;
    // Compared before badge_ is overwritten. A new title asks the layout for a new size, while a
    // new colour alone just repaints.
    const bool resized = next.title != badge_.title;
    badge_ = next;
    setAccessibleName(title);
    if (resized) updateGeometry();
    update();
}

QSize WorktreeStatusBadgeView::sizeHint() const
{
    return badge_.sizeHint(font());
}

void WorktreeStatusBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BadgeEnvironment environment;
    environment.isKeyWindow = isActiveWindow();
    environment.isDark = isDarkPalette(palette());
    // Centred on the height its row gave it.
    const QSize size = sizeHint();
    badge_.paint(painter, QPoint(0, std::max(0, (height() - size.height()) / 2)), font(), palette(), environment);
}

void WorktreeStatusBadgeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ActivationChange) {
        // Painting reads isActiveWindow, so a change of activation needs a repaint although the
        // size stays.
        update();
    }
}

} // namespace tandril
