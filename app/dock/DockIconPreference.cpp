/*
 * Reads the stored Dock icon choice and passes an appearance on, to the controller at launch or as
 * a session-bus signal after a change. Both paths log the raw stored text beside the appearance in
 * use, so an unrecognized value can be seen in the log although it resolves to the standard icon.
 * Nothing here writes the setting, and postChange() announces the appearance its caller gives it,
 * not the stored one.
 */
#include "app/dock/DockIconPreference.h"

#include "app/dock/DockJobStatusController.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSettings>
#include <QVariantMap>

namespace tandril {

namespace {

const Logger& dockLogger()
{
    static const Logger logger(DockIconPreference::bundleIdentifier, "DockTileHost");
    return logger;
}

} // namespace

std::optional<std::string> DockIconPreference::storedRawValue(const QSettings& settings)
{
    const auto value = settings.value(QString::fromLatin1(settingsKey));
    // A value of another type, such as a number, counts as absent instead of being converted to
    // text.
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

DockIconAppearance DockIconPreference::storedAppearance(const QSettings& settings)
{
    const auto raw = storedRawValue(settings);
    return raw && *raw == "treeStump" ? DockIconAppearance::treeStump : DockIconAppearance::standard;
}

void DockIconPreference::applyStored(const QSettings& settings, DockJobStatusController& controller)
{
    const auto raw = storedRawValue(settings);
    const auto appearance = storedAppearance(settings);
    // A value that is not stored has no field at all: "(none)" would read as a stored text.
    Logger::Fields fields{{"signal", "Diagnostic"}, {"category", "DockTile"}};
    if (raw) fields.emplace_back("rawValue", *raw);
    fields.emplace_back("resolvedAppearance", rawValue(appearance));
    dockLogger().info("Read stored Dock icon preference at app launch", fields);
    controller.setAppearance(appearance);
}

bool DockIconPreference::postChange(const QSettings& settings, DockIconAppearance appearance)
{
    const auto raw = storedRawValue(settings);
    Logger::Fields fields{{"signal", "Event"}, {"category", "DockTile"}, {"appearance", rawValue(appearance)}};
    // Read separately from the announced appearance, so the log shows when the two differ.
    if (raw) fields.emplace_back("persistedAppearance", *raw);
    fields.emplace_back("bundleIdentifier", bundleIdentifier);
    fields.emplace_back("applicationPath", QCoreApplication::applicationFilePath().toStdString());
    dockLogger().info("Posting Dock icon preference notification", fields);
    auto message = QDBusMessage::createSignal(QString::fromLatin1(signalPath), QString::fromLatin1(signalInterface),
                                              QString::fromLatin1(signalName));
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("appearance"), QString::fromStdString(rawValue(appearance)));
    // The argument order is part of the signal: first the bundle identifier as a string, then a
    // map such as {"appearance": "treeStump"}.
    message << QString::fromLatin1(bundleIdentifier) << userInfo;
    auto bus = QDBusConnection::sessionBus();
    // send() only queues the message, so true does not mean that a listener received it.
    return bus.isConnected() && bus.send(message);
}

} // namespace tandril
