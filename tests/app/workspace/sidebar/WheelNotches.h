#pragma once

// The mouse wheel as the user turns it: notch by notch, over the middle of a scrolled view.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>

#include <functional>

namespace tandril::testing {

// Turns the wheel over the middle of `view` one notch at a time (120 scrolls up, -120 down) while
// `more` holds, at most `limit` notches.
inline void turnWheel(QAbstractScrollArea& view, int notch, const std::function<bool()>& more, int limit = 400)
{
    QWidget* viewport = view.viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    for (int turned = 0; turned < limit && more(); ++turned) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, notch), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
}

} // namespace tandril::testing
