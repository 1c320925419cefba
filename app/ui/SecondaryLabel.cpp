/*
 * Colours text through the widget's own palette, leaving its other roles as they were.
 */
#include "app/ui/SecondaryLabel.h"

#include "app/ui/NamedColors.h"

#include <QLabel>

namespace tandril {

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Labels, buttons and text views draw with different roles, so all three are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void makeSecondary(QLabel* label)
{
    setTextColor(label, SharedColors::secondaryText());
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Stops QLabel from guessing the format and reading markup in the text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    makeSecondary(label);
    return label;
}

} // namespace tandril
