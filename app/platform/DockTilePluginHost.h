#pragma once

// Loads the Dock tile plug-in with QPluginLoader and hands it a tile, as a dock host does. The
// tile keeps the content the plug-in installs; unloading takes the tile away and deletes the
// plug-in (which ends its session-bus observation) before the library goes.

#include "docktile/DockTilePlugIn.h"

#include <QImage>
#include <QPluginLoader>
#include <QSize>
#include <QString>

#include <memory>

namespace tandril {

class DockTilePluginHost {
public:
    class Tile final : public DockTileSurface {
    public:
        explicit Tile(QSize size) : size_(size) {}
        QSize size() const override { return size_; }
        void setContentImage(const QImage& image) override { content_ = image; }
        void display() override { ++displays_; }

        const QImage& content() const { return content_; }
        int displayCount() const { return displays_; }

    private:
        QSize size_;
        QImage content_;
        int displays_ = 0;
    };

    // `pluginPath`: the plug-in library file.
    explicit DockTilePluginHost(QString pluginPath, QSize tileSize = QSize(128, 128));
    ~DockTilePluginHost();

    // Loads the plug-in and hands it the tile; false (with errorString()) when it cannot.
    bool load();
    void unload();
    bool isLoaded() const { return plugIn_ != nullptr; }
    QString errorString() const { return loader_.errorString(); }

    Tile& tile() { return tile_; }
    QObject* instance() const;
    // Takes the tile away from the plug-in (it may get it again with assignTile()).
    void removeTile();
    void assignTile();

private:
    QPluginLoader loader_;
    Tile tile_;
    DockTilePlugIn* plugIn_ = nullptr;
};

} // namespace tandril
