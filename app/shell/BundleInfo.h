#pragma once

// What the application knows about its own build: the information dictionary of the bundle on
// the platform this was designed for. Values come from build settings; a key may be absent or
// hold a value of the wrong kind, and readers treat both as missing.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace tandril {

struct BundleInfo {
    static constexpr const char* shortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* buildKey = "CFBundleVersion";
    static constexpr const char* releaseChannelKey = "TandrilReleaseChannel";

    QVariantMap dictionary;
    // The application's identifier (also its session-bus name); may be empty.
    QString identifier;
    // The folder that holds the application's resources (secrets, the Dock-tile image).
    QString resourcesFolder;

    // This build's values.
    static const BundleInfo& main();

    // The value under `key` when it is text; none when absent or of another kind.
    std::optional<QString> text(const char* key) const;
};

} // namespace tandril
