#pragma once

// The contract between a tile host and a tile plug-in: the host hands the plug-in a tile (and
// takes it away again with nullptr); the plug-in draws into it. Qt only, so the plug-in never
// links the application.

#include <QImage>
#include <QSize>
#include <QtPlugin>

namespace tandril {

// The tile a host hands to its plug-in.
class DockTileSurface {
public:
    virtual ~DockTileSurface() = default;
    virtual QSize size() const = 0;
    // A null image removes the custom content: the tile shows the application's own icon.
    virtual void setContentImage(const QImage& image) = 0;
    // Asks the tile to redraw.
    virtual void display() = 0;
};

class DockTilePlugIn {
public:
    virtual ~DockTilePlugIn() = default;
    virtual void setDockTile(DockTileSurface* tile) = 0;
};

} // namespace tandril

#define TandrilDockTilePlugIn_iid "io.corvell.mirrowbay.DockTilePlugIn/1.0"
Q_DECLARE_INTERFACE(tandril::DockTilePlugIn, TandrilDockTilePlugIn_iid)
