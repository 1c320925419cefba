/*
 * Keeps a plug-in and its tile together from load to unload, with plugIn_ as the mark that one is
 * loaded; the destructor unloads while the tile still exists.
 */
#include "app/platform/DockTilePluginHost.h"

namespace tandril {

DockTilePluginHost::DockTilePluginHost(QString pluginPath, QSize tileSize) : loader_(pluginPath), tile_(tileSize) {}

DockTilePluginHost::~DockTilePluginHost()
{
    unload();
}

bool DockTilePluginHost::load()
{
    if (plugIn_) return true;
    QObject* object = loader_.instance();
    plugIn_ = qobject_cast<DockTilePlugIn*>(object);
    if (!plugIn_) {
        // The library loaded but its root object has another type, so it is released again.
        if (object) loader_.unload();
        return false;
    }
    plugIn_->setDockTile(&tile_);
    return true;
}

QObject* DockTilePluginHost::instance() const
{
    // The loader's instance() would load the library on demand, hence the check first.
    return plugIn_ ? const_cast<QPluginLoader&>(loader_).instance() : nullptr;
}

void DockTilePluginHost::removeTile()
{
    if (plugIn_) plugIn_->setDockTile(nullptr);
}

void DockTilePluginHost::assignTile()
{
    if (plugIn_) plugIn_->setDockTile(&tile_);
}

void DockTilePluginHost::unload()
{
    if (!plugIn_) return;
    plugIn_->setDockTile(nullptr);
    plugIn_ = nullptr;
    // Unloading deletes the root instance first, which disconnects it from the session bus.
    loader_.unload();
}

} // namespace tandril
