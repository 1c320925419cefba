/*
 * Shows the main window and checks its title, its opening size and the minimum it may shrink to.
 */
#include "app/MainWindow.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;

TEST(MainWindow, OpensWithTitleAndSizes)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "Tandril");
    EXPECT_EQ(window.size(), QSize(1120, 700));
    EXPECT_EQ(window.minimumSize(), QSize(980, 620));
}
