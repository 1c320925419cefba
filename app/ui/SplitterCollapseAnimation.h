#pragma once

// Moves a splitter's panes to new sizes over 0.18 s on an ease-in-out curve, so that a side
// pane slides shut or open; at once when the user asks for reduced motion or the splitter is
// not on screen. While it runs the panes may be narrower than their minimum widths (restored
// at the end), so a closing pane slides to nothing instead of snapping shut at its minimum.

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

class QSplitter;
class QVariantAnimation;
class QWidget;

namespace tandril {

class SplitterCollapseAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds duration{180};

    // Reduced motion follows the user's setting (PulsingDot::systemPrefersReducedMotion).
    explicit SplitterCollapseAnimation(QSplitter* splitter, QObject* parent = nullptr);

    // From the current sizes to `target`; `done` runs once they are reached. A running
    // animation is finished first.
    void animateTo(const QList<int>& target, std::function<void()> done = {});
    // Jumps to the end of a running animation (its `done` runs).
    void finish();
    bool isRunning() const;

    void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
    bool reduceMotion() const { return reduceMotion_; }

private:
    void step(double progress);

    QPointer<QSplitter> splitter_;
    QVariantAnimation* animation_;
    bool reduceMotion_;
    QList<int> from_;
    QList<int> target_;
    std::function<void()> done_;
    // The panes' own minimum widths, put back when the animation ends.
    std::vector<std::pair<QPointer<QWidget>, int>> minimums_;
};

} // namespace tandril
