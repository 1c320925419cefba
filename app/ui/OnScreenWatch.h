#pragma once

// Whether a widget can be seen: shown, and its window neither hidden nor minimised. Every change
// is reported, so that an animation can stop while nobody can see it.

#include <QObject>
#include <QPointer>

class QWidget;

namespace tandril {

class OnScreenWatch : public QObject {
    Q_OBJECT
public:
    // Watches `widget` for its lifetime (it is the parent).
    explicit OnScreenWatch(QWidget* widget);

    bool isOnScreen() const { return onScreen_; }

signals:
    void changed(bool onScreen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachToWindow();
    void evaluate();

    QWidget* widget_;
    QPointer<QWidget> window_;
    // The window system unmapped the widget (a minimised window) while it stays "visible".
    bool spontaneouslyHidden_ = false;
    bool onScreen_ = false;
};

} // namespace tandril
