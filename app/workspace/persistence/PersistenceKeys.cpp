#include "app/workspace/persistence/PersistenceKeys.h"

#include "platform/RegularFileReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

const Logger& persistenceLogger()
{
    static const Logger logger(LogSubsystem::application, "persistence");
    return logger;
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
    persistenceLogger().error("stored value could not be decoded; using the default",
                              {{"location", where.toStdString()}, {"error", error.what()}});
}

void logUndecodableStoredFile(const QString& path, const std::exception& error)
{
    persistenceLogger().error("stored file could not be decoded; it is kept as it is",
                              {{"location", path.toStdString()}, {"error", error.what()}});
}

void logKeptAside(const QString& path, const QString& keptAt)
{
    persistenceLogger().notice("stored file that could not be read was moved aside before saving",
                               {{"location", path.toStdString()}, {"keptAt", keptAt.toStdString()}});
}

namespace jsonfile {

std::optional<std::string> readStoredBytes(const QString& path)
{
    const std::string where = path.toStdString();
    auto read = RegularFileReader::read(where);
    if (read.succeeded()) return std::move(read.bytes);
    const std::string name = "The file \u201C" + QFileInfo(path).fileName().toStdString() + "\u201D ";
    switch (*read.failure) {
    case RegularFileReader::Failure::missing: return std::nullopt;
    case RegularFileReader::Failure::notRegularFile: throw UnreadableFile(name + "is not a regular file.");
    case RegularFileReader::Failure::tooLarge: throw UnreadableFile(name + "is too large to be a settings file.");
    case RegularFileReader::Failure::unreadable: break;
    }
    throw UnreadableFile(name + "could not be read: " + std::strerror(read.error) + ".");
}

QString keepAside(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString stem = info.dir().filePath(info.completeBaseName() + ".undecodable");
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString target = stem + (attempt == 1 ? QString() : "-" + QString::number(attempt)) + suffix;
        // Never over an earlier file kept aside.
        if (::renameat2(AT_FDCWD, path.toStdString().c_str(), AT_FDCWD, target.toStdString().c_str(),
                        RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno != EEXIST) {
            throw std::runtime_error("The file \u201C" + info.fileName().toStdString() +
                                     "\u201D could not be moved aside: " + std::strerror(errno) + ".");
        }
    }
    throw std::runtime_error("The file \u201C" + info.fileName().toStdString() + "\u201D could not be moved aside.");
}

} // namespace jsonfile

} // namespace tandril
