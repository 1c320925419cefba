#include "app/ui/PulsingDot.h"

#include "app/ui/NamedColors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tandril {

PulsingDot::PulsingDot(QWidget* parent)
    : QWidget(parent)
    , reduceMotion_(systemPrefersReducedMotion())
    , animation_(new QVariantAnimation(this))
{
    setFixedSize(9, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 0 is the resting dot, 1 the widest; one breath each way takes 0.8 s.
    animation_->setStartValue(0.0);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
    animation_->setDuration(1600);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool PulsingDot::systemPrefersReducedMotion()
{
    // GNOME's and KDE's switches reach programs as GTK's and Qt's animation settings; the
    // variable lets the user (and tests) say it directly.
    QByteArray value = qgetenv("TANDRIL_REDUCE_MOTION");
    return !value.isEmpty() && value != "0";
}

void PulsingDot::setReduceMotion(bool reduceMotion)
{
    reduceMotion_ = reduceMotion;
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
    bool animate = isPulsing_ && !reduceMotion_;
    if (animate && animation_->state() != QAbstractAnimation::Running) animation_->start();
    if (!animate) animation_->stop();
    update();
}

bool PulsingDot::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

qreal PulsingDot::diameter() const
{
    if (!isAnimating()) return 7.0;
    return 7.0 + 2.0 * animation_->currentValue().toReal();
}

qreal PulsingDot::opacity() const
{
    if (!isAnimating()) return 1.0;
    return 1.0 - 0.45 * animation_->currentValue().toReal();
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(SharedColors::accent());
    qreal d = diameter();
    painter.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

} // namespace tandril
