/*
 * Builds the fonts, the faint text colour and the labels from the application's defaults, with the
 * label helper taking its font from the same function that callers can use directly.
 */
#include "app/workspace/commands/LibraryText.h"

#include "app/ui/NamedColors.h"
#include "app/ui/SecondaryLabel.h"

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

QColor tertiaryTextColor()
{
    QColor color = SharedColors::secondaryText();
    // Scales the alpha instead of replacing it, so a secondary colour at 0.5 comes out at 0.26.
    color.setAlphaF(color.alphaF() * 0.52f);
    return color;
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
