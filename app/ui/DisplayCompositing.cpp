/*
 * Tells whether translucent windows can work here, starting from Qt's platform name. Wayland
 * counts as composited outright, and platforms other than X11 count as not composited. On X11 the
 * screen number from DISPLAY forms a selection name, and the server is asked who owns it; both
 * questions wait for a reply and nothing is cached, so each call sees the state of the moment.
 */
#include "app/ui/DisplayCompositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tandril {
namespace {

// The screen number of DISPLAY (":0.1" is screen 1); 0 when it names none.
int x11ScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // Searching from the last colon skips dots in a host name: "my.host:0.1" finds the dot at
    // index 9 and yields 1, while "my.host:0" yields 0.
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : std::atoi(display.constData() + dot + 1);
}

bool x11Composites(xcb_connection_t* connection)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber());
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData());
    // xcb allocates replies with malloc and leaves them to the caller, so the pointer releases
    // them with free; a failed request gives a null reply.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom) return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace

bool displayComposites()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    if (platform == QLatin1String("xcb")) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 && x11->connection() && x11Composites(x11->connection());
    }
    return false;
}

} // namespace tandril
