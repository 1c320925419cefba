#pragma once

// Whether this display composites windows, so that a translucent window shows what lies behind
// it. Without a compositing manager an X11 server shows a translucent window's clear pixels as
// black: windows that would be translucent are drawn opaque there.

namespace tandril {

// True on Wayland, and on X11 while a compositing manager owns the screen's _NET_WM_CM_Sn
// selection; false where it cannot be told (offscreen, minimal).
bool displayComposites();

} // namespace tandril
