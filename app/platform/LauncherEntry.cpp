/*
 * Holds the latest launcher properties for one desktop entry, sending them as a signal on each
 * update and returning the same values to a query.
 */
#include "app/platform/LauncherEntry.h"

#include <QDBusMessage>

namespace tandril {

LauncherEntry::LauncherEntry(const QString& desktopEntry, QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), uri_(QStringLiteral("application://%1.desktop").arg(desktopEntry))
{
    // Nothing to show until the first update.
    properties_.insert(QStringLiteral("count"), qint64(0));
    properties_.insert(QStringLiteral("count-visible"), false);
    properties_.insert(QStringLiteral("urgent"), false);
    // One object per path and connection: a second entry in the process only sends updates.
    if (bus_.isConnected()) {
        // Registration fails when the path is taken; the remembered result keeps the destructor
        // from removing another entry's object.
        registered_ = bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    }
}

LauncherEntry::~LauncherEntry()
{
    if (registered_) bus_.unregisterObject(QString::fromLatin1(objectPath));
}

void LauncherEntry::update(const QVariantMap& properties)
{
    // Stored before the connection check, so a query gives the latest values even if no signal
    // went out.
    properties_ = properties;
    if (!bus_.isConnected()) return;
    auto message = QDBusMessage::createSignal(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                              QStringLiteral("Update"));
    message << uri_ << properties_;
    bus_.send(message);
}

// Qt D-Bus puts the return value first in the reply and the non-const reference after it: the URI,
// then the properties.
QString LauncherEntry::Query(QVariantMap& properties)
{
    properties = properties_;
    return uri_;
}

} // namespace tandril
