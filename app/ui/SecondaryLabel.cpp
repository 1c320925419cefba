#include "app/ui/SecondaryLabel.h"

#include "app/ui/NamedColors.h"

#include <QLabel>

namespace tandril {

void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SharedColors::secondaryText());
    label->setPalette(palette);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    makeSecondary(label);
    return label;
}

} // namespace tandril
