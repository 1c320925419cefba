#include "app/concurrency/Background.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

// UI tests need one QApplication for the whole run; they run on the offscreen platform.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("io.corvell"));
    QApplication::setApplicationName(QStringLiteral("TandrilTests"));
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
