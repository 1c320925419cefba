// The confirmation alert of a worktree's deletion, as the window shows it over real git.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/accounts/PullRequestInspectorModel.h"
#include "app/workspace/DestructiveButtonLook.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandril {
namespace {

using testing::pumpUntil;

using WorktreeDeletionAlert = testing::WorkspaceWindowFixture;

// The button that deletes a worktree with its uncommitted changes reads as destructive: its
// label is drawn in red, and Cancel's is not.
TEST_F(WorktreeDeletionAlert, DeleteWorktreeIsDrawnAsDestructive)
{
    const std::string main = sandbox.makeRepository("repo");
    const std::string feature = sandbox.path("worktrees/feature");
    sandbox.git(main, {"worktree", "add", "-q", "-b", "feature", feature});
    sandbox.write(feature + "/unsaved.txt", "changes");
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const auto& snapshots = view->model().worktreesByRepositoryID().at(repository.id);
    auto linked = std::find_if(snapshots.begin(), snapshots.end(),
                               [](const WorktreeSnapshot& snapshot) { return !snapshot.isPrimary(); });
    ASSERT_NE(linked, snapshots.end());
    ASSERT_GT(linked->status.changedCount, 0);

    view->coordinator().requestWorktreeDeletion(*linked, repository);
    ASSERT_TRUE(pumpUntil([&] { return view->deletionAlert() && view->deletionAlert()->isVisible(); }));
    auto* box = qobject_cast<QMessageBox*>(view->deletionAlert());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QAbstractButton* destroy = nullptr;
    for (auto* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) destroy = button;
    }
    ASSERT_TRUE(destroy);
    EXPECT_EQ(destroy->text(), "Delete Worktree");
    EXPECT_EQ(box->buttons().size(), 2);
    EXPECT_TRUE(testing::drawsOnlyItsDestructiveButtonRed(box));
    box->reject();

    // The window's pull-request lookups end before it goes: one cut off midway leaks its task.
    EXPECT_TRUE(pumpUntil([&] {
        for (const auto& snapshot : view->model().worktreesByRepositoryID().at(repository.id)) {
            auto* requests = view->healthModel().requestModel(snapshot.path);
            if (requests && std::holds_alternative<PullRequestInspectorModel::Loading>(requests->state())) return false;
        }
        return true;
    }));
}

} // namespace
} // namespace tandril
