#include "exerciser/ExerciserGuards.h"
#include "exerciser/ExerciserSandbox.h"

#include "app/concurrency/Background.h"
#include "app/platform/DockTile.h"
#include "app/shell/BundleInfo.h"
#include "secrets/Bundle.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

// The window exerciser: the real application in a sandbox, driven as an impatient user would.
int main(int argc, char** argv)
{
    using namespace tandril;
    // Before Qt reads any of it; listing the tests needs none.
    const bool listing = std::any_of(argv, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--gtest_list_tests";
    });
    if (!listing) exerciser::ExerciserSandbox::install();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    exerciser::installCrashReport();
    exerciser::installMessageGuard();

    exerciser::ExercisedApplication application(argc, argv);
    // As the program itself names itself, so that its data folder and bus name are its own.
    QApplication::setApplicationName(QStringLiteral("Tandril"));
    QApplication::setApplicationVersion(QStringLiteral(TANDRIL_SHORT_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(DockTile::desktopFileName));
    const BundleInfo& bundle = BundleInfo::main();
    secrets::Bundle::setMain({bundle.identifier.toStdString(), bundle.resourcesFolder.toStdString()});

    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    // As the program ends: work a test left running (a connection that was cancelled while its
    // TLS library loads certificates) ends before the libraries' own exit handlers tear them down
    // under it. One that hangs for good must not hold the run.
    if (!tandril::finishWorkerPool(std::chrono::seconds(10))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
