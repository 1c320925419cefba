/*
 * Keeps the full text apart from the text QLabel displays, and cuts the displayed one anew from
 * the full one whenever the text, size, font or style changes.
 */
#include "app/ui/MiddleElidedLabel.h"

#include "app/ui/PlainText.h"

#include <QEvent>

namespace tandril {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void MiddleElidedLabel::setFullText(const QString& text)
{
    fullText_ = text;
    setToolTip(plainToolTip(text));
    elide();
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new font or style alters glyph widths without a resize, so the old cut may no longer fit.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void MiddleElidedLabel::elide()
{
    // A negative indent means Qt picks one, so it counts as 0: a contents width of 200 with a
    // margin of 4 leaves 192.
    const int width = std::max(0, contentsRect().width() - 2 * margin() - std::max(0, indent()));
    QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width);
    // Qt's middle elision can come out a pixel wider than asked; the end would then be cut off.
    for (int less = 1; fontMetrics().horizontalAdvance(shown) > width && less < width; ++less) {
        // If 100 was asked and the result measures 101, the text is cut for 99, then 98, until it
        // measures at most 100.
        shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width - less);
    }
    if (text() != shown) QLabel::setText(shown);
}

} // namespace tandril
