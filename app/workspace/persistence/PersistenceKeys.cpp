#include "app/workspace/persistence/PersistenceKeys.h"

#include <mutex>

namespace tandril {
namespace {

std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& settingsFile()
{
    static QString path;
    return path;
}

} // namespace

std::unique_ptr<QSettings> UserDefaults::open()
{
    std::lock_guard lock(settingsMutex());
    if (!settingsFile().isEmpty()) return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("io.corvell"), QStringLiteral("Tandril"));
}

void UserDefaults::setSettingsFile(const QString& path)
{
    std::lock_guard lock(settingsMutex());
    settingsFile() = path;
}

void logUndecodableStoredValue(const QString& where, const std::exception& error)
{
    static const Logger logger(LogSubsystem::application, "persistence");
    logger.error("stored value could not be decoded; using the default",
                 {{"location", where.toStdString()}, {"error", error.what()}});
}

} // namespace tandril
