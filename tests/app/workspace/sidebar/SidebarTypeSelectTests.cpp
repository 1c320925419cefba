// Typing a worktree's name into the focused sidebar of the real window, in one burst.

#include "app/workspace/sidebar/LargeSidebar.h"

#include <QApplication>
#include <QTest>

#include <filesystem>

namespace tandril {
namespace {

using testing::LargeSidebar;
using testing::pumpFor;
using testing::pumpUntil;
using ID = SidebarContentID;
using namespace std::chrono_literals;

// The "-" of "repo12-1" is a letter of the name, not the key that closes the repository the
// type-select reached on the way ("repo12"): the burst lands on the worktree, and no repository
// is collapsed, nor stored as collapsed.
TEST_F(LargeSidebar, TypingAWorktreesNameLandsOnItAndClosesNothing)
{
    // However long the machine takes over each key, the burst is one word.
    struct OneWord {
        const int interval = QApplication::keyboardInputInterval();
        OneWord() { QApplication::setKeyboardInputInterval(600'000); }
        ~OneWord() { QApplication::setKeyboardInputInterval(interval); }
    } oneWord;
    // A click on the first row puts the focus into the outline, as the user does.
    clickRow(ID::repository(repositories[0].id));
    ASSERT_EQ(QApplication::focusWidget(), &outline());
    const auto stored = values.currentPreferences().collapsedRepositoryIDs;
    ASSERT_TRUE(stored.empty());

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("repo12-1"));
    const std::string path = std::filesystem::canonical(sandbox.path("worktrees/repo12-1")).string();
    const auto* node = rows().node(outline().currentIndex());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, ID::worktree(path)) << "on " << outline().currentIndex().data().toString().toStdString();
    // Once the window has taken the selection in and rendered it.
    EXPECT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == path; }));
    pumpFor(100ms);
    EXPECT_TRUE(isInView(ID::worktree(path)));
    EXPECT_EQ(values.currentPreferences().collapsedRepositoryIDs, stored);
    for (const auto& repository : repositories) {
        EXPECT_TRUE(outline().isExpanded(rows().indexFor(ID::repository(repository.id)))) << repository.name;
    }
}

} // namespace
} // namespace tandril
