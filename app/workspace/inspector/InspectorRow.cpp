#include "app/workspace/inspector/InspectorRow.h"

#include "app/ui/PlainText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>

namespace tandril {

namespace {

// The text cut to `lines` lines of `width`, the last one ending in an ellipsis when cut.
QString wrappedAndCut(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (static_cast<int>(shown.size()) == lines - 1) {
            const QString rest = text.mid(line.textStart());
            shown << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

} // namespace

InspectorRow::InspectorRow(const QString& label, const QString& value, bool monospaced, std::optional<int> lineLimit,
                           QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), valueLabel_(new QLabel(this)), lineLimit_(lineLimit)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont labelFont = label_->font();
    labelFont.setPointSizeF(9);
    label_->setFont(labelFont);
    label_->setForegroundRole(QPalette::PlaceholderText);
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    QFont valueFont = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : labelFont;
    valueFont.setPointSizeF(monospaced ? 7.9 : 9);
    valueLabel_->setFont(valueFont);
    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    valueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label_, 0, Qt::AlignTop);
    layout->addWidget(valueLabel_, 1, Qt::AlignTop);
    setValue(value);
}

QString InspectorRow::label() const
{
    return label_->text();
}

QString InspectorRow::shownValue() const
{
    return valueLabel_->text();
}

void InspectorRow::setValue(const QString& value)
{
    // The inspector sets every row at each render; laying out an unchanged value again is wasted.
    if (value == value_) return;
    value_ = value;
    valueLabel_->setToolTip(plainToolTip(value));
    layOutValue();
}

void InspectorRow::setValueSelectable(bool selectable)
{
    valueLabel_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void InspectorRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutValue();
}

void InspectorRow::layOutValue()
{
    const int width = qMax(1, valueLabel_->width());
    const QFontMetrics metrics(valueLabel_->font());
    if (lineLimit_ && *lineLimit_ == 1) {
        valueLabel_->setWordWrap(false);
        valueLabel_->setText(metrics.elidedText(value_, Qt::ElideMiddle, width));
    } else if (lineLimit_) {
        valueLabel_->setWordWrap(false);
        valueLabel_->setText(wrappedAndCut(value_, valueLabel_->font(), width, *lineLimit_));
    } else {
        valueLabel_->setWordWrap(true);
        valueLabel_->setText(value_);
    }
}

} // namespace tandril
