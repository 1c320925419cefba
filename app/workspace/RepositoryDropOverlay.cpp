#include "app/workspace/RepositoryDropOverlay.h"

#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace tandril {

RepositoryDropOverlay::RepositoryDropOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("repositoryDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(prompt());
    hide();
}

QString RepositoryDropOverlay::prompt() const
{
    return appText("repositoryDropPrompt", "Drop folders to add repositories");
}

void RepositoryDropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
    const int contentWidth = iconSize + 8 + metrics.horizontalAdvance(text);
    QRectF card(0, 0, contentWidth + 36, metrics.height() + 24);
    card.moveCenter(QRectF(rect()).center());

    // Shadow: black 0.12, 8 points down.
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    painter.fillPath(shape.translated(0, 8), QColor(0, 0, 0, 20));
    painter.fillPath(shape, palette().color(QPalette::Window));
    QColor border = accent;
    border.setAlphaF(0.28f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);

    QRect iconRect(int(card.left() + 18), int(card.center().y() - iconSize / 2.0), iconSize, iconSize);
    symbolIcon(QStringLiteral("folder.badge.plus")).paint(&painter, iconRect);
    painter.setPen(palette().color(QPalette::WindowText));
    QRectF textRect(iconRect.right() + 8, card.top(), metrics.horizontalAdvance(text) + 4, card.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
}

} // namespace tandril
