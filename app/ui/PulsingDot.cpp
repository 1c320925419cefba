/*
 * Draws a dot whose size and opacity follow one looping animation value. The setters, the show
 * event and OnScreenWatch's signal all lead to updateAnimation, which alone starts or stops the
 * animation. Each new value requests a repaint, and paintEvent then asks diameter() and opacity()
 * for the look of that moment.
 */
#include "app/ui/PulsingDot.h"

#include "app/ui/NamedColors.h"
#include "app/ui/OnScreenWatch.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tandril {

PulsingDot::PulsingDot(QWidget* parent) : PulsingDot(Appearance{}, parent) {}

PulsingDot::PulsingDot(Appearance appearance, QWidget* parent)
    : QWidget(parent)
    , appearance_(std::move(appearance))
    , reduceMotion_(systemPrefersReducedMotion())
    , animation_(new QVariantAnimation(this))
    , onScreen_(new OnScreenWatch(this))
{
    // The widget is as large as the larger look, rounded up (9 for diameters of 7 and 9), so the
    // pulse is not clipped and never changes the layout.
    const int side = static_cast<int>(std::ceil(std::max(appearance_.restingDiameter, appearance_.pulsedDiameter)));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 0 is the resting dot, 1 the pulsed one; the curve eases in and out each way.
    animation_->setStartValue(0.0);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
    // One loop holds both ways: a breath of 800 ms gives 1600 ms.
    animation_->setDuration(static_cast<int>(2 * appearance_.breath.count()));
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(onScreen_, &OnScreenWatch::changed, this, &PulsingDot::updateAnimation);
}

PulsingDot::~PulsingDot()
{
    // The widget hides while it is taken apart: that must not reach this part, already gone.
    onScreen_->disconnect(this);
}

bool PulsingDot::systemPrefersReducedMotion()
{
    // GNOME's and KDE's switches reach programs as GTK's and Qt's animation settings; the
    // variable lets the user (and tests) say it directly.
    QByteArray value = qgetenv("TANDRIL_REDUCE_MOTION");
    // Unset, empty and "0" leave motion on; any other value, even "false", reduces it.
    return !value.isEmpty() && value != "0";
}

QSize PulsingDot::sizeHint() const
{
    return size();
}

void PulsingDot::setReduceMotion(bool reduceMotion)
{
    reduceMotion_ = reduceMotion;
    updateAnimation();
}

void PulsingDot::setPulsing(bool pulsing)
{
    isPulsing_ = pulsing;
    updateAnimation();
}

void PulsingDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    isPulsing_ = true;
    updateAnimation();
}

void PulsingDot::updateAnimation()
{
    // All three conditions must hold, so whichever changes last starts the animation, and losing
    // one stops it.
    const bool animate = isPulsing_ && !reduceMotion_ && onScreen_->isOnScreen();
    if (animate && animation_->state() != QAbstractAnimation::Running) animation_->start();
    if (!animate && animation_->state() != QAbstractAnimation::Stopped) animation_->stop();
    // Stopping delivers no further value, so the repaint that brings back the resting look is
    // requested here.
    update();
}

bool PulsingDot::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

qreal PulsingDot::diameter() const
{
    // A stopped animation keeps its last value, so the resting size is returned without reading
    // it.
    if (!isAnimating()) return appearance_.restingDiameter;
    const qreal t = animation_->currentValue().toReal();
    // Halfway, at t = 0.5, a dot going from 7 to 9 measures 8.
    return appearance_.restingDiameter + (appearance_.pulsedDiameter - appearance_.restingDiameter) * t;
}

qreal PulsingDot::opacity() const
{
    if (!isAnimating()) return appearance_.restingOpacity;
    const qreal t = animation_->currentValue().toReal();
    // The same t drives the opacity, so both stay in step: from 1.0 to 0.55, t = 0.5 gives 0.775.
    return appearance_.restingOpacity + (appearance_.pulsedOpacity - appearance_.restingOpacity) * t;
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(appearance_.color.value_or(SharedColors::accent()));
    const qreal d = diameter();
    // Centring keeps the middle still while the size changes: a diameter of 7 in a side of 9
    // starts at 1.
    painter.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

} // namespace tandril
