/*
 * Opens a FolderOpenPanel with and without a message, and checks where the message stands and what
 * the callback receives when the panel is rejected.
 */
#include "app/workspace/FolderOpenPanel.h"

#include "app/workspace/AppTestSupport.h"

#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;

TEST(FolderOpenPanel, TheMessageStandsInTheBodyAboveTheFolders)
{
    QTemporaryDir folder;
    const std::string message = "This folder holds several bare repositories. Choose one of them:\n/zoo/a.git\n/zoo/b.git";
    // The outer optional tells whether the callback ran, the inner one holds its answer. Rejecting
    // must leave the outer set and the inner empty.
    std::optional<std::optional<std::string>> chosen;
    QPointer<FolderOpenPanel> panel = FolderOpenPanel::open(
        {"Choose", message, folder.path().toStdString()}, nullptr,
        [&chosen](std::optional<std::string> answer) { chosen = std::move(answer); });
    // Visibility and positions mean something only once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_NE(panel->messageLabel(), nullptr);
    EXPECT_TRUE(panel->messageLabel()->isVisible());
    EXPECT_EQ(panel->messageLabel()->text().toStdString(), message);
    EXPECT_FALSE(panel->windowTitle().contains(QStringLiteral("bare repositories")));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Choose");
    // Above the folders it is about.
    const auto views = panel->findChildren<QListView*>();
    ASSERT_FALSE(views.isEmpty());
    // The two widgets may have different parents, so both origins are mapped to the panel before
    // their heights are compared.
    EXPECT_LT(panel->messageLabel()->mapTo(panel, QPoint(0, 0)).y(), views.front()->mapTo(panel, QPoint(0, 0)).y());

    panel->reject();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return chosen.has_value(); }));
    EXPECT_FALSE(chosen->has_value());

    // Without a message there is nothing above the folders.
    QPointer<FolderOpenPanel> plain = FolderOpenPanel::open({"Add Repository", std::nullopt, std::nullopt}, nullptr, {});
    EXPECT_EQ(plain->messageLabel(), nullptr);
    plain->reject();
}
