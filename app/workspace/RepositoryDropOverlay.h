#pragma once

#include <QImage>
#include <QWidget>

class QPropertyAnimation;

namespace tandril {

// The tinted full-area prompt shown while folders are dragged over the workspace window. It
// never takes part in hit testing, so it cannot swallow the drop or a click. It fades in and out
// over 0.15 s, easing out.
class RepositoryDropOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    static constexpr int fadeMilliseconds = 150;

    explicit RepositoryDropOverlay(QWidget* parent = nullptr);

    QString prompt() const;
    // Shown (fading in) while targeted; fades out and then hides when no longer.
    void setTargeted(bool targeted);
    bool isTargeted() const { return targeted_; }
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);
    QPropertyAnimation* fade() const { return fade_; }
    // Where the prompt card lies, centred in the overlay.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The card's shadow, blurred, for its size; kept until the size changes.
    const QImage& shadow(const QSizeF& card);

    bool targeted_ = false;
    qreal opacity_ = 0;
    QPropertyAnimation* fade_;
    QImage shadow_;
    QSizeF shadowCard_;
};

} // namespace tandril
