/*
 * Drives a splitter's sizes from a 0 to 1 animation, interpolating each pane between from_ and
 * target_. animateTo records the sizes, the callback and the minimum widths; finish, reached at
 * the natural end, on an early jump or when no animation is wanted, applies the target and clears
 * that state.
 */
#include "app/ui/SplitterCollapseAnimation.h"

#include "app/ui/PulsingDot.h"

#include <QSplitter>
#include <QVariantAnimation>

#include <cmath>

namespace tandril {

SplitterCollapseAnimation::SplitterCollapseAnimation(QSplitter* splitter, QObject* parent)
    : QObject(parent)
    , splitter_(splitter)
    , animation_(new QVariantAnimation(this))
    , reduceMotion_(PulsingDot::systemPrefersReducedMotion())
{
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(static_cast<int>(duration.count()));
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (animation_->state() == QAbstractAnimation::Running) step(value.toDouble());
    });
    connect(animation_, &QVariantAnimation::finished, this, &SplitterCollapseAnimation::finish);
}

bool SplitterCollapseAnimation::isRunning() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void SplitterCollapseAnimation::animateTo(const QList<int>& target, std::function<void()> done)
{
    // The earlier run must end first: it puts the minimum widths back, which would otherwise be
    // saved below as 0.
    finish();
    if (!splitter_) return;
    target_ = target;
    done_ = std::move(done);
    from_ = splitter_->sizes();
    // step() reads both lists by the same index, so lists of different lengths are not animated.
    if (reduceMotion_ || !splitter_->isVisible() || from_.size() != target_.size()) {
        finish();
        return;
    }
    for (int index = 0; index < splitter_->count(); ++index) {
        QWidget* pane = splitter_->widget(index);
        minimums_.emplace_back(pane, pane->minimumWidth());
        pane->setMinimumWidth(0);
    }
    animation_->start();
}

void SplitterCollapseAnimation::step(double progress)
{
    if (!splitter_) return;
    QList<int> sizes;
    for (qsizetype index = 0; index < target_.size(); ++index) {
        // A pane going from 240 to 0 is 180 wide at progress 0.25.
        sizes << static_cast<int>(std::lround(from_[index] + (target_[index] - from_[index]) * progress));
    }
    splitter_->setSizes(sizes);
}

void SplitterCollapseAnimation::finish()
{
    // Nothing is pending, so a repeated call neither moves the panes nor runs a callback twice.
    if (target_.isEmpty() && !done_) return;
    animation_->stop();
    if (splitter_ && !target_.isEmpty()) splitter_->setSizes(target_);
    for (auto& [pane, minimum] : minimums_) {
        if (pane) pane->setMinimumWidth(minimum);
    }
    minimums_.clear();
    target_.clear();
    from_.clear();
    // The callback is taken out and runs last, with all state cleared, so it may call animateTo()
    // for a new move.
    if (auto done = std::exchange(done_, nullptr)) done();
}

} // namespace tandril
