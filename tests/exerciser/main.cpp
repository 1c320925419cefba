#include "exerciser/ExerciserGuards.h"
#include "exerciser/ExerciserSandbox.h"

#include "app/platform/DockTile.h"
#include "app/shell/BundleInfo.h"
#include "secrets/Bundle.h"

#include <QApplication>

#include <algorithm>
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
    return RUN_ALL_TESTS();
}
