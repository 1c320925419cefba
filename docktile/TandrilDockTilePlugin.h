#pragma once

// Draws the application's tile while the application itself is not drawing it: the standard
// icon, or the tree-stump image from the application's resources, following the appearance the
// user chose. It meets the application only through the settings key and the session-bus signal
// that announces a change; it never calls it. The same choice reaches launchers through a
// user-local icon override of the host's desktop entry, which stays in place after the host
// quits.

#include "DockTilePlugIn.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tandril {

class TandrilDockTilePlugin : public QObject, public DockTilePlugIn {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TandrilDockTilePlugIn_iid)
    Q_INTERFACES(tandril::DockTilePlugIn)

public:
    static constexpr const char* appearanceKey = "TandrilDockIconAppearance";
    static constexpr const char* bundleIdentifier = "io.corvell.mirrowbay";
    static constexpr const char* signalPath = "/io/corvell/mirrowbay";
    static constexpr const char* signalInterface = "io.corvell.mirrowbay.DockTile";
    static constexpr const char* signalName = "TandrilDockIconAppearanceDidChange";

    TandrilDockTilePlugin();
    ~TandrilDockTilePlugin() override;

    void setDockTile(DockTileSurface* tile) override;

    // The image content installed by the plug-in; empty while the standard icon shows. Each
    // application makes a new one.
    const QImage& imageView() const { return imageView_; }
    int imageViewsMade() const { return imageViewsMade_; }

    // The real path of the loaded plug-in file, and the tree-stump image in the resources of
    // the layout it lies in.
    static QString pluginBundlePath();
    static QString imagePath();

public slots:
    // The session-bus signal: (object, user info with "appearance").
    void dockIconPreferenceDidChange(const QString& object, const QVariantMap& userInfo);

private:
    void applyAppearance(const std::optional<QString>& appearance);
    void updateLauncherIcon(bool treeStump) const;
    std::optional<QString> storedAppearance() const;
    void log(const char* level, const char* kind, const char* message, const std::optional<QString>& appearance,
             bool withFields, bool withBundlePath = false) const;

    DockTileSurface* dockTile_ = nullptr;
    QImage imageView_;
    int imageViewsMade_ = 0;
    std::unique_ptr<QSettings> preferences_;
    bool connected_ = false;
};

} // namespace tandril
