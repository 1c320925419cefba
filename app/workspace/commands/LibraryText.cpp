#include "app/workspace/commands/LibraryText.h"

#include <QFontDatabase>
#include <QLabel>

namespace tandril {

QFont systemFont(double pointSize, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* libraryLabel(const QString& text, double pointSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(pointSize, weight));
    if (color.isValid()) setTextColor(label, color);
    return label;
}

} // namespace tandril
