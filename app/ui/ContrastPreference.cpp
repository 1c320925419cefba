/*
 * Follows the desktop portal's contrast setting over D-Bus. followPortal() subscribes to changes
 * and then asks for the current value without blocking; replies and change signals both pass
 * through fromPortalValue() into setIncreased(), which signals only real changes. Until a usable
 * value arrives, the preference keeps what it had.
 */
#include "app/ui/ContrastPreference.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace tandril {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString contrastKey = QStringLiteral("contrast");
// Portals since version 2 answer ReadOne; older ones only Read, whose value is wrapped twice.
const QString readOne = QStringLiteral("ReadOne");
const QString readOld = QStringLiteral("Read");

} // namespace

ContrastPreference::ContrastPreference(QObject* parent) : QObject(parent) {}

ContrastPreference::~ContrastPreference()
{
    if (bus_) {
        bus_->disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
}

void ContrastPreference::setIncreased(bool increased)
{
    if (increased_ == increased) return;
    increased_ = increased;
    emit changed(increased_);
}

void ContrastPreference::followPortal(const QDBusConnection& bus)
{
    // A second call also returns here, so there is one subscription to undo in the destructor.
    if (bus_ || !bus.isConnected()) return; // no session bus: standard contrast
    bus_ = bus;
    // The slot's QDBusVariant argument is matched by meta type: unregistered, the connection
    // silently fails and no change is ever heard.
    qRegisterMetaType<QDBusVariant>();
    bus_->connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    // Asked after subscribing, so a change made between the two steps is still heard.
    read(readOne);
}

void ContrastPreference::read(const QString& method)
{
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    message << appearanceGroup << contrastKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        // Deferred because the watcher is still emitting its own signal.
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Only a missing ReadOne leads to the older method. Checking the method name keeps a
            // failing Read from asking again without end.
            if (method == readOne && watcher->error().type() == QDBusError::UnknownMethod) read(readOld);
            return; // no portal, or no such setting: standard contrast stays
        }
        // A change signal already heard takes precedence over this reply, which may carry the
        // value from before it.
        if (heardChange_ || reply.arguments().isEmpty()) return;
        if (auto increased = fromPortalValue(reply.arguments().constFirst())) setIncreased(*increased);
    });
}

void ContrastPreference::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The portal sends this signal for other settings too.
    if (group != appearanceGroup || key != contrastKey) return;
    heardChange_ = true;
    if (auto increased = fromPortalValue(QVariant::fromValue(value))) setIncreased(*increased);
}

std::optional<bool> ContrastPreference::fromPortalValue(const QVariant& value)
{
    QVariant inner = value;
    // Unwraps however many layers came: a change signal's value arrives in one, Read's in two. The
    // limit of 4 bounds the loop.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    switch (inner.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        // Only 1 means increased contrast; 0 and any other number give false.
        return inner.toLongLong() == 1;
    default:
        // A value that is not an integer, such as a string, leaves the preference unchanged.
        return std::nullopt;
    }
}

} // namespace tandril
