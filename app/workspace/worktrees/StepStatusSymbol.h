#pragma once

// The setup step symbols of the new-worktree sheet, drawn in the status colour rather than taken
// from the icon theme (whose dot is red and whose stop sign is red whatever the status): a ring
// while pending, a turning spinner while running, and a check, a cross or a stop square cut out
// of a filled disc at the end.

#include "core/ExecutionPlan.h"

#include <QColor>
#include <QPixmap>

namespace tandril {

struct StepStatusSymbol {
    // Frames of one turn of the running spinner.
    static constexpr int spinnerFrames = 12;

    // `size` device-independent pixels square at `devicePixelRatio`; `frame` picks the spinner's
    // position (ignored by the other statuses).
    static QPixmap pixmap(const ExecutionStepStatus& status, const QColor& color, int size, qreal devicePixelRatio,
                          int frame = 0);
    // The summary's symbols by their names ("checkmark.circle.fill", "xmark.circle.fill",
    // "stop.circle.fill", "exclamationmark.triangle.fill") in the colour; null for another name.
    static QPixmap named(const QString& symbol, const QColor& color, int size, qreal devicePixelRatio);
};

} // namespace tandril
