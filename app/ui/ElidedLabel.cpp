#include "app/ui/ElidedLabel.h"

#include "app/ui/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

namespace tandril {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QString& text, QWidget* parent) : QLabel(parent), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text != fullText_) updateGeometry();
    fullText_ = text;
    setToolTip(toolTipShowsFullText_ ? plainToolTip(text) : QString());
    elide();
}

void ElidedLabel::setToolTipShowsFullText(bool shows)
{
    toolTipShowsFullText_ = shows;
    setToolTip(shows ? plainToolTip(fullText_) : QString());
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin() + std::max(0, indent());
    // Rounded up: at the advance rounded down, the text would be cut for its last fraction of a pixel.
    const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText_)));
    return {textWidth + extra, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin() + std::max(0, indent());
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + extra, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide()
{
    // Before a layout has given it a width on screen, it shows the whole text.
    QString shown = fullText_;
    if (isVisible() && testAttribute(Qt::WA_Resized)) {
        const int width = std::max(0, contentsRect().width() - 2 * margin() - std::max(0, indent()));
        shown = fontMetrics().elidedText(fullText_, mode_, width);
        // Qt's elision can come out a pixel wider than asked; the end would then be cut off.
        for (int less = 1; fontMetrics().horizontalAdvance(shown) > width && less < width; ++less) {
            shown = fontMetrics().elidedText(fullText_, mode_, width - less);
        }
    }
    if (text() != shown) QLabel::setText(shown);
}

} // namespace tandril
