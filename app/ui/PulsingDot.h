#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>
#include <optional>

class QVariantAnimation;

namespace tandril {

class OnScreenWatch;

// A small dot that marks running work. Once shown it breathes between its resting and its
// pulsed look, unless the user asked for reduced motion; the row that shows it carries the
// spoken description. It animates only while it can be seen: hidden, in a minimised window, or
// no longer pulsing, it rests and nothing ticks.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    struct Appearance {
        qreal restingDiameter = 7.0;
        qreal pulsedDiameter = 9.0;
        qreal restingOpacity = 1.0;
        qreal pulsedOpacity = 0.55;
        // One way; the breath goes there and back.
        std::chrono::milliseconds breath{800};
        // None: the accent colour.
        std::optional<QColor> color;
    };

    // The shared dot: accent coloured, 7 points at full opacity to 9 points at 0.55.
    explicit PulsingDot(QWidget* parent = nullptr);
    explicit PulsingDot(Appearance appearance, QWidget* parent = nullptr);
    ~PulsingDot() override;

    // Follows the accessibility setting; on turns the animation off at once.
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return reduceMotion_; }
    // Pulsing begins when the dot is first shown; the owner may end it (the work is done).
    void setPulsing(bool pulsing);
    bool isPulsing() const { return isPulsing_; }
    // The dot's current diameter and opacity (animated while pulsing).
    qreal diameter() const;
    qreal opacity() const;
    bool isAnimating() const;
    const Appearance& appearance() const { return appearance_; }

    QSize sizeHint() const override;

    // The desktop's wish for reduced motion (no animations), read from the environment.
    static bool systemPrefersReducedMotion();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAnimation();

    Appearance appearance_;
    bool reduceMotion_;
    bool isPulsing_ = false;
    QVariantAnimation* animation_;
    OnScreenWatch* onScreen_;
};

} // namespace tandril
