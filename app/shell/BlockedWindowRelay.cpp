#include "app/shell/BlockedWindowRelay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace tandril {
namespace {

std::uint32_t internAtom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

// The application's top-level widget whose X window this is.
QWidget* windowWithID(xcb_window_t id)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->internalWinId() == id) return widget;
    }
    return nullptr;
}

bool isAncestor(const QWindow* ancestor, const QWindow* window)
{
    for (const QWindow* up = window ? window->transientParent() : nullptr; up; up = up->transientParent()) {
        if (up == ancestor) return true;
    }
    return false;
}

// Whether a visible modal window keeps input from `window`, as Qt decides it.
bool isBlocked(const QWindow* window)
{
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other == window || !other->isVisible() || isAncestor(other, window)) continue;
        if (other->modality() == Qt::ApplicationModal) return true;
        if (other->modality() == Qt::WindowModal && isAncestor(window, other)) return true;
    }
    return false;
}

// Opens the menu whose title is at `position` (the window's own coordinates); false when there
// is none there.
bool openMenuAt(QWidget* window, QPoint position)
{
    auto* main = qobject_cast<QMainWindow*>(window);
    QMenuBar* bar = main ? qobject_cast<QMenuBar*>(main->menuWidget()) : nullptr;
    if (!bar || !bar->isVisible()) return false;
    const QPoint inBar = bar->mapFrom(window, position);
    if (!bar->rect().contains(inBar)) return false;
    QAction* title = bar->actionAt(inBar);
    if (!title || !title->menu() || !title->isEnabled()) return false;
    QMetaObject::invokeMethod(bar, [bar, title] { bar->setActiveAction(title); }, Qt::QueuedConnection);
    return true;
}

// XI_ButtonPress as xcb hands it over: the wire event with the full sequence number put in at
// byte 32. Positions are 16.16 fixed point.
struct InputButtonPress {
    std::uint8_t responseType;
    std::uint8_t extension;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t eventType;
    std::uint16_t deviceID;
    std::uint32_t time;
    std::uint32_t detail;
    std::uint32_t root;
    std::uint32_t event;
    std::uint32_t child;
    std::uint32_t fullSequence;
    std::int32_t rootX;
    std::int32_t rootY;
    std::int32_t eventX;
    std::int32_t eventY;
};
constexpr std::uint16_t xinputButtonPress = 4;

// Calls `then` once `popup` has closed.
void afterClosing(QWidget* popup, std::function<void()> then)
{
    class Watcher final : public QObject {
    public:
        Watcher(QWidget* popup, std::function<void()> then) : QObject(popup), then_(std::move(then))
        {
            popup->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Hide) {
                QTimer::singleShot(0, std::move(then_));
                watched->removeEventFilter(this);
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> then_;
    };
    new Watcher(popup, std::move(then));
}

bool openBlockedMenu(xcb_window_t id, double x, double y)
{
    if (QApplication::activePopupWidget()) return false;
    QWidget* window = windowWithID(id);
    if (!window || !isBlocked(window->windowHandle())) return false;
    const qreal ratio = window->devicePixelRatioF();
    return openMenuAt(window, QPoint(qRound(x / ratio), qRound(y / ratio)));
}

} // namespace

BlockedWindowRelay::BlockedWindowRelay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    protocolsAtom_ = internAtom(connection, "WM_PROTOCOLS");
    deleteWindowAtom_ = internAtom(connection, "WM_DELETE_WINDOW");
    onX11_ = protocolsAtom_ != XCB_ATOM_NONE && deleteWindowAtom_ != XCB_ATOM_NONE;
    const char* input = "XInputExtension";
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> extension(
        xcb_query_extension_reply(connection,
                                  xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(input)), input),
                                  nullptr),
        &std::free);
    if (extension && extension->present) inputExtension_ = extension->major_opcode;
}

void BlockedWindowRelay::handKeyboardToSheet(QWidget* window)
{
    QPointer<QWidget> blocked(window);
    QTimer::singleShot(0, window, [this, blocked] {
        if (!blocked) return;
        // A menu open over the window has the keyboard until it closes.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            afterClosing(popup, [this, blocked] {
                if (blocked) handKeyboardToSheet(blocked);
            });
            return;
        }
        // Another window has had the keyboard since.
        if (focused_ != blocked->internalWinId() || !isBlocked(blocked->windowHandle())) return;
        for (QWindow* other : QGuiApplication::topLevelWindows()) {
            if (other->isVisible() && other->modality() != Qt::NonModal && isAncestor(blocked->windowHandle(), other) &&
                !isBlocked(other)) {
                other->requestActivate();
                return;
            }
        }
    });
}

bool BlockedWindowRelay::relayPress(std::uint32_t time, std::uint32_t window, double x, double y)
{
    // The server reports one press both ways (the core event and the X Input one): the second
    // report of a press taken here would close the menu it opened.
    if (relayedPressTime_ && *relayedPressTime_ == time) return true;
    if (!openBlockedMenu(window, x, y)) return false;
    relayedPressTime_ = time;
    return true;
}

bool BlockedWindowRelay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!onX11_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_FOCUS_IN: {
        // The window manager gave the keyboard to a blocked window (a click on it, or a menu
        // over it that closed). Qt asks for its sheet to be focused instead, but a window manager
        // that handles the click afterwards (openbox) may focus the window again, and the keys
        // typed then, Ctrl+Q among them, go nowhere. Once that has settled, the sheet asks again.
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER || focus->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
            focus->detail == XCB_NOTIFY_DETAIL_NONE) {
            return false;
        }
        focused_ = focus->event;
        QWidget* window = windowWithID(focus->event);
        if (window && isBlocked(window->windowHandle())) handKeyboardToSheet(window);
        return false;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->format != 32 || client->type != protocolsAtom_ || client->data.data32[0] != deleteWindowAtom_) {
            return false;
        }
        QWidget* window = windowWithID(client->window);
        if (!window || !isBlocked(window->windowHandle())) return false;
        // As an unblocked window closes: its sheet goes with it.
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        return true;
    }
    case XCB_BUTTON_PRESS: {
        const auto* press = static_cast<const xcb_button_press_event_t*>(message);
        return press->detail == XCB_BUTTON_INDEX_1 && relayPress(press->time, press->event, press->event_x, press->event_y);
    }
    case XCB_GE_GENERIC: {
        // Qt takes the pointer through the X Input extension: its button press (xcb's layout).
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        if (inputExtension_ == 0 || generic->extension != inputExtension_ || generic->event_type != xinputButtonPress) {
            return false;
        }
        const auto* press = static_cast<const InputButtonPress*>(message);
        return press->detail == XCB_BUTTON_INDEX_1 &&
               relayPress(press->time, press->event, press->eventX / 65536.0, press->eventY / 65536.0);
    }
    default: return false;
    }
}

} // namespace tandril
