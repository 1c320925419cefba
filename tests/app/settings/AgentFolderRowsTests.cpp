#include "app/settings/SettingsTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

struct AgentFolderRows : SettingsFixture {
    std::unique_ptr<WorktreeDefaultsSettingsView> pane;
};

// A folder path longer than its row keeps its beginning and its last folders, with the
// ellipsis in the middle; the row's tooltip has it whole, and a wide pane shows it whole.
TEST_F(AgentFolderRows, ALongPathIsTruncatedInTheMiddle)
{
    const std::string path =
        "/home/ada/projects/clients/a-rather-long-client-name/monorepo/tooling/agents/shared-worktrees";
    searchPaths->withLock([&](SharedValue::Value& value) {
        std::any_cast<std::vector<AgentWorktreeSearchPath>&>(value).emplace_back(path);
    });
    pane = std::make_unique<WorktreeDefaultsSettingsView>(WorktreeDefaultsSettingsView::Services{organization, searchPaths, folders});
    pane->resize(520, 640);
    pane->show();
    settle();
    ASSERT_EQ(pane->removeButtons().size(), 1);
    auto* label = pane->removeButtons()[0]->parentWidget()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QString whole = QString::fromStdString(path);
    ASSERT_LT(label->width(), label->fontMetrics().horizontalAdvance(whole));

    const QString shown = label->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/shared-worktrees")) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_TRUE(label->toolTip().contains(whole));

    pane->resize(1400, 640);
    settle();
    EXPECT_EQ(label->text(), whole);
}

} // namespace
