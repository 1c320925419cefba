/*
 * Tracks whether a widget is on screen: visible, not hidden by the window system, and in a window
 * that is not minimized. Event filters on the widget and on its top-level window lead to
 * evaluate(), which announces only a change of the combined answer. The window's filter moves
 * along when the widget gets another window.
 */
#include "app/ui/OnScreenWatch.h"

#include <QEvent>
#include <QWidget>

namespace tandril {

OnScreenWatch::OnScreenWatch(QWidget* widget) : QObject(widget), widget_(widget)
{
    widget_->installEventFilter(this);
    attachToWindow();
    // Nobody can have connected yet, so a change emitted here reaches no listener.
    evaluate();
}

bool OnScreenWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched == widget_) {
            spontaneouslyHidden_ = false;
            // An ancestor may have moved it into another window meanwhile.
            attachToWindow();
        }
        evaluate();
        break;
    case QEvent::Hide:
        // A spontaneous hide comes from the window system and leaves isVisible() true, so it has
        // to be remembered separately until the next show.
        if (watched == widget_ && event->spontaneous()) spontaneouslyHidden_ = true;
        evaluate();
        break;
    case QEvent::WindowStateChange:
        evaluate();
        break;
    case QEvent::ParentChange:
        if (watched == widget_) {
            attachToWindow();
            evaluate();
        }
        break;
    default:
        break;
    }
    // Events are only observed; the base class lets them go on to their receiver.
    return QObject::eventFilter(watched, event);
}

void OnScreenWatch::attachToWindow()
{
    QWidget* window = widget_->window();
    if (window == window_) return;
    // When the widget is its own window, the constructor's filter already covers it and must not
    // be removed here, or its events would no longer arrive.
    if (window_ && window_ != widget_) window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != widget_) window_->installEventFilter(this);
}

void OnScreenWatch::evaluate()
{
    const bool onScreen = widget_->isVisible() && !spontaneouslyHidden_ && window_ &&
                          !(window_->windowState() & Qt::WindowMinimized);
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    emit changed(onScreen_);
}

} // namespace tandril
