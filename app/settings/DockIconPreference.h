#pragma once

// The Dock icon appearance as the General pane stores and announces it.

#include "app/shell/AboutView.h"

#include <QPixmap>
#include <QString>

namespace tandril {

QString dockIconRawValue(DockIconAppearance appearance);
QString dockIconTitle(DockIconAppearance appearance);
// The picture of an appearance: the application's icon, or the Dock-tile plug-in's image in
// the bundle (a null pixmap when that is missing or no image).
QPixmap dockIconPicture(DockIconAppearance appearance, const BundleInfo& bundle, int side, qreal pixelRatio);

// Tells the Dock-tile plug-in about a new appearance (already stored): a session-bus signal
// `TandrilDockIconAppearanceDidChange` with the raw value. Without a bus it is logged and
// dropped.
void announceDockIconAppearance(DockIconAppearance appearance);

} // namespace tandril
