#include "app/workspace/persistence/PersistenceKeys.h"

#include "app/ui/AppText.h"
#include "platform/RegularFileReader.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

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

// Copies kept aside are numbered 1, 2, 3, ... by our own saves, one at a time: a number this
// large was never ours (a copy planted by hand), and counting on from it would overflow.
constexpr long long keptAsideNumberLimit = 1'000'000'000;

// The number in the name of a copy kept aside, from what follows its stem: nothing is 1, "-N" is
// N; none for anything else.
std::optional<long long> keptAsideNumber(const QString& rest)
{
    if (rest.isEmpty()) return 1;
    if (!rest.startsWith('-') || rest.size() < 2) return std::nullopt;
    const QString digits = rest.mid(1);
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    bool isNumber = false;
    const long long number = digits.toLongLong(&isNumber);
    if (!isNumber || number < 2 || number >= keptAsideNumberLimit) return std::nullopt;
    return number;
}

const Logger& persistenceLogger()
{
    static const Logger logger(LogSubsystem::application, "persistence");
    return logger;
}

// Removes whatever is at the settings lock's path when no process holds it (a regular file only
// when `regularFileToo`: before a first try, it may be the lock another save has just made and
// not locked yet). A holder keeps its lock file locked (flock) for as long as it holds it, and a killed one loses that lock; but a
// holder killed between creating the file and writing its process id leaves an empty file, which
// QLockFile takes for stale only by its age: the next save waited half a minute on it. Anything
// else there (a folder, a link, dangling or not, a pipe) the settings library never takes for
// stale at all: its save would wait for ever.
void removeOwnerlessLock(const QString& lockPath, bool regularFileToo = true)
{
    const QByteArray path = QFile::encodeName(lockPath);
    struct stat named {};
    if (::lstat(path.constData(), &named) != 0) return;
    if (S_ISREG(named.st_mode) && !regularFileToo) return;
    // Locked while it is removed, as QLockFile itself removes a stale lock; a file held through
    // the link is a lock in use.
    const auto holdsNoLock = [](int fd) { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; };
    if (S_ISREG(named.st_mode)) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat opened {};
        struct stat again {};
        if (holdsNoLock(fd) && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::lstat(path.constData(), &again) == 0 && again.st_dev == opened.st_dev && again.st_ino == opened.st_ino) {
            ::unlink(path.constData());
        }
        if (fd >= 0) ::close(fd);
    } else if (S_ISLNK(named.st_mode)) {
        // The link goes, never what it points at.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 || holdsNoLock(fd)) ::unlink(path.constData());
        if (fd >= 0) ::close(fd);
    } else if (S_ISDIR(named.st_mode)) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
        if (holdsNoLock(fd)) QDir(lockPath).removeRecursively();
        if (fd >= 0) ::close(fd);
    } else {
        // A pipe, a socket or a device: never opened, it might block or act.
        ::unlink(path.constData());
    }
}

// Whether the settings lock can be had within `wait`: free, or freed of whatever no process
// holds. Taken and let go at once, so the settings library's own lock, which waits without end,
// finds it free.
enum class SettingsLock { free, held, unwritable };
SettingsLock settingsLockCanBeHad(const QString& settingsPath, std::chrono::milliseconds wait)
{
    const QString lockPath = settingsPath + QStringLiteral(".lock");
    // The first save makes the settings' folder, as the settings library would.
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0); // by its process only, never by its age
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto take = [&](int milliseconds) {
        if (lock.tryLock(milliseconds)) return SettingsLock::free;
        // No room or no right to make it (a full disk): no wait makes it.
        return lock.error() == QLockFile::LockFailedError ? SettingsLock::held : SettingsLock::unwritable;
    };
    for (;;) {
        // Before the lock library looks: it reads what is there, and a pipe would block it.
        removeOwnerlessLock(lockPath, false);
        if (const auto taken = take(0); taken != SettingsLock::held) return taken;
        // What a holder leaves behind when it lets go (a link to the lock it held) goes as well.
        removeOwnerlessLock(lockPath);
        if (const auto taken = take(0); taken != SettingsLock::held) return taken;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return SettingsLock::held;
        if (const auto taken = take(static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 100)));
            taken != SettingsLock::held) {
            return taken;
        }
    }
}

// What a process killed while saving the settings leaves beside them: the settings library's
// temporary files ("Tandril.conf.XXXXXX") and its lock. Removed under that lock, which every
// save of the settings takes, so no save of a process still running is under way meanwhile; a
// lock whose process is gone counts as stale and goes with it.
void removeLeftoversOfEarlierWriters(const QString& settingsPath)
{
    const QString lockPath = settingsPath + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0); // by its process only, never by its age
    removeOwnerlessLock(lockPath, false); // a pipe would block the lock library's look
    if (!lock.tryLock(0)) {
        removeOwnerlessLock(lockPath);
        if (!lock.tryLock(0)) return;
    }
    const QFileInfo settings(settingsPath);
    const QString prefix = settings.fileName() + QLatin1Char('.');
    const auto leftovers = settings.dir().entryInfoList({prefix + QStringLiteral("??????")},
                                                        QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& leftover : leftovers) {
        const QString tail = leftover.fileName().mid(prefix.size());
        const bool temporary = std::all_of(tail.begin(), tail.end(), [](QChar c) {
            return c.isLetterOrNumber() && c.unicode() < 0x80;
        });
        if (temporary && !leftover.isSymLink()) QFile::remove(leftover.filePath());
    }
}

} // namespace

std::unique_ptr<QSettings> UserDefaults::open()
{
    std::lock_guard lock(settingsMutex());
    auto settings = settingsFile().isEmpty()
                        ? std::make_unique<QSettings>(QStringLiteral("io.corvell"), QStringLiteral("Tandril"))
                        : std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    // Once per settings file and process, before this process writes it.
    static QSet<QString> cleaned;
    if (!cleaned.contains(settings->fileName())) {
        cleaned.insert(settings->fileName());
        removeLeftoversOfEarlierWriters(settings->fileName());
    }
    return settings;
}

namespace {

// Whether the last wait for the lock ran out: the writes queued behind it (a quit's last ones)
// then wait a moment each, not the whole wait again, until one gets the lock.
std::atomic<bool> lockWaitRanOut{false};

// The last failure of a write of UserDefaults::write, until one succeeds.
std::mutex writeFailureMutex;
std::optional<std::string> writeFailure;

void noteWrite(std::optional<std::string> failure)
{
    std::lock_guard lock(writeFailureMutex);
    writeFailure = std::move(failure);
}

} // namespace

// This process's writes of the settings, one at a time from taking the lock to the end of the
// sync. Never held while waiting for another process: a write of the main thread waits on it
// only for a write of ours that has the lock.
std::mutex& writingTurn()
{
    static std::mutex turn;
    return turn;
}

UserDefaults::Writing UserDefaults::openForWriting()
{
    auto settings = open();
    const auto wait = lockWaitRanOut.load() ? std::chrono::milliseconds(200) : lockWait;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        {
            // Looked at in turn only, so that a write of the main thread never finds the lock
            // taken by one of ours.
            std::unique_lock turn(writingTurn());
            switch (settingsLockCanBeHad(settings->fileName(), std::chrono::milliseconds(0))) {
            case SettingsLock::free: lockWaitRanOut = false; return {std::move(turn), std::move(settings)};
            case SettingsLock::unwritable: throw std::runtime_error("Could not write the settings file.");
            case SettingsLock::held: break;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            lockWaitRanOut = true;
            throw std::runtime_error(appText("settingsLockedError").toStdString());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> UserDefaults::lastWriteFailure()
{
    std::lock_guard lock(writeFailureMutex);
    return writeFailure;
}

void UserDefaults::write(const std::function<void(QSettings&)>& change, std::function<void()> written)
{
    // Writes handed to the storage thread that have not ended: a later write goes behind them.
    static std::atomic<int> waiting{0};
    const auto sync = [](QSettings& settings) {
        settings.sync();
        if (settings.status() != QSettings::NoError) throw std::runtime_error("Could not write the settings file.");
    };
    const auto logFailure = [](const std::exception& error) {
        persistenceLogger().error("settings could not be saved", {{"error", error.what()}});
        noteWrite(error.what());
    };
    // On the main thread, where what shows the value lives; out of turn, since it may write again.
    const auto announce = [](std::function<void()> written) {
        auto* application = QCoreApplication::instance();
        if (!written || !application) return;
        if (QThread::currentThread() == application->thread()) {
            written();
        } else {
            QMetaObject::invokeMethod(application, std::move(written), Qt::QueuedConnection);
        }
    };
    if (waiting.load() == 0) {
        bool wroteAtOnce = false;
        {
            std::unique_lock turn(writingTurn());
            auto settings = open();
            if (settingsLockCanBeHad(settings->fileName(), std::chrono::milliseconds(0)) == SettingsLock::free) {
                change(*settings);
                try {
                    sync(*settings);
                    noteWrite(std::nullopt);
                    wroteAtOnce = true;
                } catch (const std::exception& error) {
                    logFailure(error);
                    return;
                }
            }
        }
        if (wroteAtOnce) {
            announce(std::move(written));
            return;
        }
    }
    ++waiting;
    runOnStorageThread([change, sync, logFailure, announce, written = std::move(written)]() mutable {
        try {
            {
                auto settings = openForWriting();
                change(*settings);
                sync(*settings);
            }
            noteWrite(std::nullopt);
            announce(std::move(written));
        } catch (const std::exception& error) {
            logFailure(error);
        }
        --waiting;
    });
}

void UserDefaults::setSettingsFile(const QString& path)
{
    std::lock_guard lock(settingsMutex());
    settingsFile() = path;
}

void logUndecodableStoredValue(const QString& where, const std::exception& error)
{
    persistenceLogger().error("stored value could not be decoded; it is kept as it is",
                              {{"location", where.toStdString()}, {"error", error.what()}});
}

void logUndecodableStoredFile(const QString& path, const std::exception& error)
{
    persistenceLogger().error("stored file could not be decoded; it is kept as it is",
                              {{"location", path.toStdString()}, {"error", error.what()}});
}

void logKeptAside(const QString& path, const QString& keptAt)
{
    persistenceLogger().notice("stored value that could not be read was moved aside before saving",
                               {{"location", path.toStdString()}, {"keptAt", keptAt.toStdString()}});
}

void logNotKeptAside(const QString& path, const std::exception& error)
{
    persistenceLogger().error("stored file that could not be read could not be moved aside; nothing was saved over it",
                              {{"location", path.toStdString()}, {"error", error.what()}});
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
    const QString stem = info.completeBaseName() + ".undecodable";
    const auto failure = [&](const std::string& why) {
        return std::runtime_error("The file \u201C" + info.fileName().toStdString() + "\u201D could not be moved aside" +
                                  why + ".");
    };
    // The copies kept so far by number: the first has none, the later ones "-2", "-3", ...
    std::map<long long, QString> kept;
    const QDir folder = info.dir();
    for (const QString& name : folder.entryList({stem + "*" + suffix}, QDir::Files | QDir::System | QDir::Hidden)) {
        if (auto number = keptAsideNumber(name.mid(stem.size(), name.size() - stem.size() - suffix.size()))) {
            kept.emplace(*number, name);
        }
    }
    // Only the newest are worth keeping: older ones would fill the folder until no save could.
    while (kept.size() >= static_cast<std::size_t>(keptAsideCount)) {
        if (::unlink(folder.filePath(kept.begin()->second).toStdString().c_str()) != 0 && errno != ENOENT) {
            throw failure(std::string(": ") + std::strerror(errno));
        }
        kept.erase(kept.begin());
    }
    long long number = kept.empty() ? 1 : kept.rbegin()->first + 1;
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        const QString target = folder.filePath(stem + (number == 1 ? QString() : "-" + QString::number(number)) + suffix);
        // Never over an earlier file kept aside.
        if (::renameat2(AT_FDCWD, path.toStdString().c_str(), AT_FDCWD, target.toStdString().c_str(),
                        RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno != EEXIST) throw failure(std::string(": ") + std::strerror(errno));
    }
    throw failure("");
}

} // namespace jsonfile

namespace userdefaults {
namespace {

QString keptAsideStem(const QString& name)
{
    return name + QStringLiteral("-undecodable");
}

QString keyNumbered(const QString& name, long long number)
{
    return keptAsideStem(name) + (number == 1 ? QString() : "-" + QString::number(number));
}

// The texts kept aside for `name` so far, by number.
std::map<long long, QString> keptAsideKeys(const QSettings& settings, const QString& name)
{
    std::map<long long, QString> kept;
    const QString stem = keptAsideStem(name);
    for (const QString& key : settings.childKeys()) {
        if (!key.startsWith(stem)) continue;
        if (auto number = keptAsideNumber(key.mid(stem.size()))) kept.emplace(*number, key);
    }
    return kept;
}

} // namespace

QString keptAsideName(const QSettings& settings, const QString& name, const QVariant& stored)
{
    const auto kept = keptAsideKeys(settings, name);
    for (const auto& [number, key] : kept) {
        if (settings.value(key) == stored) return key;
    }
    // The next number can fall on a key that is not one of ours (numbered beyond ours): never
    // over it. Each key tried is taken, so the free one is found within as many steps as keys.
    for (long long number = kept.empty() ? 1 : kept.rbegin()->first + 1;; ++number) {
        const QString key = keyNumbered(name, number);
        if (!settings.contains(key) || settings.value(key) == stored) return key;
    }
}

QString keepAside(QSettings& settings, const QString& name, const QVariant& stored)
{
    const QString key = keptAsideName(settings, name, stored);
    if (settings.contains(key)) return key; // this very text is kept there already
    // Only the newest are worth keeping: older ones would fill the settings for ever.
    auto kept = keptAsideKeys(settings, name);
    while (kept.size() >= static_cast<std::size_t>(keptAsideCount)) {
        settings.remove(kept.begin()->second);
        kept.erase(kept.begin());
    }
    settings.setValue(key, stored);
    return key;
}

std::string unreadableMessage(const QString& name, const std::exception& error, const QString& keptAs)
{
    return appText("storedSettingUnreadable",
                   {name.toStdString(), std::string(error.what()), keptAs.toStdString()})
        .toStdString();
}

std::string partlyReadMessage(const QString& name, const std::vector<std::string>& dropped, const QString& keptAs)
{
    // A handful named, the rest counted: a hand-edited list can hold hundreds of thousands, and
    // an alert naming each is megabytes high.
    constexpr std::size_t namedParts = 5;
    std::string parts;
    for (std::size_t index = 0; index < std::min(dropped.size(), namedParts); ++index) {
        parts += "\n\u2022 " + dropped[index];
    }
    if (dropped.size() > namedParts) {
        parts += "\n\u2022 " +
                 appText("storedSettingMorePartsLeftOut", {static_cast<std::int64_t>(dropped.size() - namedParts)})
                     .toStdString();
    }
    return appText("storedSettingPartlyUnreadable",
                   {name.toStdString(), parts, keptAs.toStdString()})
        .toStdString();
}

} // namespace userdefaults

} // namespace tandril
