#include <QApplication>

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
    return RUN_ALL_TESTS();
}
