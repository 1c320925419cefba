/*
 * Collects build-time values once into a shared constant object, whose entries text() looks up by
 * key.
 */
#include "app/shell/BundleInfo.h"

#include "app/platform/ResourceLocations.h"

#include <QCoreApplication>

namespace tandril {

const BundleInfo& BundleInfo::main()
{
    static const BundleInfo info = [] {
        BundleInfo made;
        made.dictionary.insert(shortVersionKey, QStringLiteral(TANDRIL_SHORT_VERSION));
        made.dictionary.insert(buildKey, QStringLiteral(TANDRIL_BUILD_NUMBER));
        if (QString channel = QStringLiteral(TANDRIL_RELEASE_CHANNEL); !channel.isEmpty()) {
            made.dictionary.insert(releaseChannelKey, channel);
        }
        made.identifier = QStringLiteral(TANDRIL_BUNDLE_IDENTIFIER);
        // Runs only on the first call to main(): without an application object by then,
        // resourcesFolder keeps its default for the rest of the process.
        if (QCoreApplication::instance()) made.resourcesFolder = ResourceLocations::main().resourcesFolder;
        return made;
    }();
    return info;
}

std::optional<QString> BundleInfo::text(const char* key) const
{
    auto it = dictionary.constFind(QString::fromLatin1(key));
    // A value of another type is not converted; it counts as missing.
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}

} // namespace tandril
