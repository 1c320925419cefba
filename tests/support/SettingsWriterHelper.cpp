// Saves a setting the way Tandril saves its settings, until it is killed in the middle of a
// save: the settings library writes a temporary file beside the settings and renames it over
// them, and with "write" this program holds that rename (it announces "holding" and waits) so
// that the test's kill lands between the two. With "lock" it holds earlier, once the save has
// created the settings' lock file and before it writes its process id there. With "start" it
// only opens the settings, as a start of Tandril does, and ends. With "save" it saves one value
// as Tandril's settings do, once, and ends (1 when the save failed). With "hold-lock" it takes the
// settings' lock as a save of another program would, and with "hold-database" (the second
// argument a database) it takes the database's write lock (BEGIN IMMEDIATE); either announces
// "holding" and keeps the lock until its standard input has a line or ends (two minutes at most).

#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/store/Sqlite.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>

#include <iostream>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tandril;

namespace {
std::string heldPrefix; // the settings file's temporaries: "<file>."
std::string heldLock;   // the settings' lock file

[[noreturn]] void hold()
{
    std::puts("holding");
    std::fflush(stdout);
    for (;;) ::pause();
}
} // namespace

// Found before the C library's by the settings library's own call.
extern "C" int rename(const char* from, const char* to)
{
    if (!heldPrefix.empty() && std::strncmp(from, heldPrefix.c_str(), heldPrefix.size()) == 0) hold();
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

// The lock library locks the file it has just created, before it writes its process id there.
extern "C" int flock(int fd, int operation)
{
    if (!heldLock.empty()) {
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && heldLock == std::string(target, static_cast<std::size_t>(length))) hold();
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) return 2;
    const auto holdUntilToldToGo = [] {
        std::puts("holding");
        std::fflush(stdout);
        // At most two minutes, so that a test whose program never returns to it still ends.
        ::alarm(120);
        std::string line;
        std::getline(std::cin, line);
    };
    if (std::strcmp(argv[1], "hold-database") == 0) {
        sqlite::Connection database(argv[2]);
        database.execute("BEGIN IMMEDIATE");
        holdUntilToldToGo();
        database.execute("COMMIT");
        return 0;
    }
    if (std::strcmp(argv[1], "hold-lock") == 0) {
        QLockFile lock(QString::fromLocal8Bit(argv[2]) + QStringLiteral(".lock"));
        if (!lock.tryLock(10000)) return 1;
        holdUntilToldToGo();
        return 0;
    }
    UserDefaults::setSettingsFile(QString::fromLocal8Bit(argv[2]));
    (void)UserDefaults::open();
    if (std::strcmp(argv[1], "start") == 0) return 0;
    if (std::strcmp(argv[1], "save") == 0) {
        try {
            UserDefaultsPlainKey<QString>(QStringLiteral("TandrilSavedByHelper"), QString()).save(QStringLiteral("saved"));
        } catch (const std::exception& error) {
            std::printf("not saved: %s\n", error.what());
            return 1;
        }
        std::puts("saved");
        return 0;
    }
    if (std::strcmp(argv[1], "lock") == 0) {
        // As the descriptor's link names it: the folder's real path.
        const QFileInfo settings(QString::fromLocal8Bit(argv[2]));
        heldLock = (settings.canonicalPath() + QLatin1Char('/') + settings.fileName() + QStringLiteral(".lock")).toStdString();
    } else {
        heldPrefix = std::string(argv[2]) + ".";
    }
    UserDefaultsPlainKey<QString> key(QStringLiteral("TandrilLeftoverPayload"), QString());
    for (int round = 0;; ++round) key.save(QStringLiteral("round %1").arg(round));
}
