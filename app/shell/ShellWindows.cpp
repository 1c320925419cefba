#include "app/shell/ShellWindows.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tandril {
namespace {

// Escape that reached the window itself: every widget inside let it pass.
class EscapeCloser final : public QObject {
public:
    explicit EscapeCloser(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            window_->close();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
};

// Where `low` + `length` fits inside [start, start + span), as close to `low` as it can.
int clampedStart(int low, int length, int start, int span)
{
    return length >= span ? start : std::clamp(low, start, start + span - length);
}

} // namespace

void bringWindowForward(QWidget* window)
{
    if (!window) return;
    if (window->isMinimized()) window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void placeOnScreenOf(QWidget* window, const QWidget* anchor)
{
    if (!window) return;
    const bool anchored = anchor && anchor->isVisible();
    QScreen* screen = anchored ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The window manager frames the window only once it is shown: the anchor's frame is the
    // best guess of what this one will get.
    QMargins frame;
    if (anchored) {
        const QRect outer = anchor->frameGeometry();
        const QRect inner = anchor->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    window->resize(size);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(anchored ? anchor->frameGeometry().center() : area.center());
    // move() places the frame's corner.
    window->move(clampedStart(outer.left(), outer.width(), area.left(), area.width()),
                 clampedStart(outer.top(), outer.height(), area.top(), area.height()));
}

void closeOnStandardKeys(QWidget* window)
{
    if (!window) return;
    auto* close = new QAction(window);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    window->installEventFilter(new EscapeCloser(window));
}

} // namespace tandril
