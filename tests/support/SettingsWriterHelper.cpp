// Saves a setting the way Tandril saves its settings, until it is killed in the middle of a
// save: the settings library writes a temporary file beside the settings and renames it over
// them, and this program holds that rename (it announces "holding" and waits) so that the
// test's kill lands between the two. With "start" it only opens the settings, as a start of
// Tandril does, and ends.

#include "app/workspace/persistence/PersistenceKeys.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace tandril;

namespace {
std::string heldPrefix; // the settings file's temporaries: "<file>."
}

// Found before the C library's by the settings library's own call.
extern "C" int rename(const char* from, const char* to)
{
    if (!heldPrefix.empty() && std::strncmp(from, heldPrefix.c_str(), heldPrefix.size()) == 0) {
        std::puts("holding");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) return 2;
    UserDefaults::setSettingsFile(QString::fromLocal8Bit(argv[2]));
    (void)UserDefaults::open();
    if (std::strcmp(argv[1], "start") == 0) return 0;
    heldPrefix = std::string(argv[2]) + ".";
    UserDefaultsPlainKey<QString> key(QStringLiteral("TandrilLeftoverPayload"), QString());
    for (int round = 0;; ++round) key.save(QStringLiteral("round %1").arg(round));
}
