/*
 * Draws a step's status as a small pixmap: a ring, a spinner frame, or a disc with a mark cut out.
 * The shapes are laid out on a grid of 16 units that scales with the requested size. pixmap()
 * picks the drawing from the status type, and named() maps symbol names onto the same drawings,
 * with one symbol taken from the icon helper instead.
 */
#include "app/workspace/worktrees/StepStatusSymbol.h"

#include "app/ui/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tandril {

namespace {

// A disc in the colour with a mark cut out of it, so the mark shows the row's background.
void paintCutDisc(QPainter& painter, const QRectF& box, const QColor& color, const QPainterPath& mark, qreal markWidth)
{
    // Leaves the painter in Clear mode, so anything drawn afterwards would erase; callers use it
    // as their last step. In that mode the black of the pen does not show, only its shape counts.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(box);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, markWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(mark);
}

} // namespace

QPixmap StepStatusSymbol::pixmap(const ExecutionStepStatus& status, const QColor& color, int size,
                                 qreal devicePixelRatio, int frame)
{
    // Allocated in device pixels but painted in logical ones: size 16 at ratio 2 gives 32 by 32
    // pixels, while the coordinates below still run to 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, and the area around the shapes has to stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    const QRectF box(1 * unit, 1 * unit, 14 * unit, 14 * unit);
    const QPointF center = box.center();
    const qreal stroke = 1.6 * unit;

    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ExecutionStepPending>) {
                painter.setPen(QPen(color, stroke));
                painter.setBrush(Qt::NoBrush);
                // The pen straddles the outline, so the ellipse is inset by half a stroke. At size
                // 16 it is 12.4 wide and its outer edge reaches the same 14 as the filled discs.
                painter.drawEllipse(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
            } else if constexpr (std::is_same_v<T, ExecutionStepRunning>) {
                // Spokes fading behind the leading one.
                const int lead = ((frame % spinnerFrames) + spinnerFrames) % spinnerFrames;
                const qreal outer = box.width() / 2;
                for (int spoke = 0; spoke < spinnerFrames; ++spoke) {
                    // The quarter turn back puts spoke 0 at the top; as y grows downwards, higher
                    // spokes follow clockwise.
                    const qreal angle = spoke * 2 * M_PI / spinnerFrames - M_PI / 2;
                    // Steps behind the leading spoke, wrapped round: with lead 2, spoke 1 has age
                    // 1 and spoke 3 has age spinnerFrames - 1.
                    const int age = (lead - spoke + spinnerFrames) % spinnerFrames;
                    QColor faded = color;
                    // Opacity falls by 0.075 a step, so age 4 gives 0.7; the floor of 0.15 would
                    // take over from age 12.
                    faded.setAlphaF(std::max(0.15, 1.0 - age * 0.075));
                    painter.setPen(QPen(faded, stroke, Qt::SolidLine, Qt::RoundCap));
                    const QPointF direction(std::cos(angle), std::sin(angle));
                    painter.drawLine(center + direction * outer * 0.45, center + direction * outer * 0.95);
                }
            } else if constexpr (std::is_same_v<T, ExecutionStepSucceeded>) {
                QPainterPath check;
                check.moveTo(center + QPointF(-3.2, 0.2) * unit);
                check.lineTo(center + QPointF(-0.8, 2.6) * unit);
                check.lineTo(center + QPointF(3.4, -2.4) * unit);
                paintCutDisc(painter, box, color, check, 1.9 * unit);
            } else if constexpr (std::is_same_v<T, ExecutionStepFailed>) {
                QPainterPath cross;
                cross.moveTo(center + QPointF(-2.6, -2.6) * unit);
                cross.lineTo(center + QPointF(2.6, 2.6) * unit);
                cross.moveTo(center + QPointF(2.6, -2.6) * unit);
                cross.lineTo(center + QPointF(-2.6, 2.6) * unit);
                paintCutDisc(painter, box, color, cross, 1.9 * unit);
            } else {
                // Taken by whatever status the branches above do not name, ExecutionStepCancelled
                // among them: a disc with a rounded square cleared from its middle.
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawEllipse(box);
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.setBrush(Qt::black);
                painter.drawRoundedRect(QRectF(center - QPointF(2.6, 2.6) * unit, QSizeF(5.2, 5.2) * unit), unit * 0.8,
                                        unit * 0.8);
            }
        },
        status);
    // Painting has to be finished before the pixmap is handed out.
    painter.end();
    return pixmap;
}

QPixmap StepStatusSymbol::named(const QString& symbol, const QColor& color, int size, qreal devicePixelRatio)
{
    if (symbol == QStringLiteral("checkmark.circle.fill")) {
        return pixmap(ExecutionStepSucceeded{}, color, size, devicePixelRatio);
    }
    if (symbol == QStringLiteral("xmark.circle.fill")) return pixmap(ExecutionStepFailed{}, color, size, devicePixelRatio);
    if (symbol == QStringLiteral("stop.circle.fill")) return pixmap(ExecutionStepCancelled{}, color, size, devicePixelRatio);
    // An unknown name gives a null pixmap, not a substitute symbol.
    if (symbol != QStringLiteral("exclamationmark.triangle.fill")) return {};
    return tintedSymbolPixmap(symbol, size, color, devicePixelRatio);
}

} // namespace tandril
