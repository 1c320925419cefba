/*
 * Gives each card a vertical layout to fill through contentLayout() and paints the box behind it,
 * with colours read from the palette at every paint.
 */
#include "app/workspace/inspector/InspectorCard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tandril {

InspectorCard::InspectorCard(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(10);
}

// QFrame's own painting is not called, so a frame style set on a card draws nothing.
void InspectorCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the outline, half a point inside the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 8, 8);
    painter.fillPath(path, palette().color(QPalette::Base));
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.15);
    QPen pen(separator, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(path);
}

} // namespace tandril
