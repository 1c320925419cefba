#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tandril {

// A small accent-coloured dot that marks running work. It breathes between 7 points at full
// opacity and 9 points at 0.55 once shown, unless the user asked for reduced motion; the row
// that shows it carries the spoken description.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    explicit PulsingDot(QWidget* parent = nullptr);

    // Follows the accessibility setting; on turns the animation off at once.
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return reduceMotion_; }
    bool isPulsing() const { return isPulsing_; }
    // The dot's current diameter and opacity (animated while pulsing).
    qreal diameter() const;
    qreal opacity() const;
    bool isAnimating() const;

    QSize sizeHint() const override { return {9, 9}; }

    // The desktop's wish for reduced motion (no animations), read from the environment.
    static bool systemPrefersReducedMotion();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAnimation();

    bool reduceMotion_;
    bool isPulsing_ = false;
    QVariantAnimation* animation_;
};

} // namespace tandril
