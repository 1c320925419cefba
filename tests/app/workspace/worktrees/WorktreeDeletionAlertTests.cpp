// The confirmation alert of a worktree's deletion, as the window shows it over real git.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/accounts/PullRequestInspectorModel.h"
#include "app/ui/NamedColors.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandril {
namespace {

using testing::pumpUntil;

// How many of the image's pixels are close to `color`.
int pixelsNear(const QImage& source, const QColor& color)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                                 std::abs(pixel.blue() - color.blue());
            if (distance < 90) ++count;
        }
    }
    return count;
}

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
    QAbstractButton* cancel = nullptr;
    for (auto* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) destroy = button;
        if (box->buttonRole(button) == QMessageBox::RejectRole) cancel = button;
    }
    ASSERT_TRUE(destroy && cancel);
    EXPECT_EQ(destroy->text(), "Delete Worktree");
    const QColor red = SharedColors::failure();
    EXPECT_GT(pixelsNear(destroy->grab().toImage(), red), 10);
    EXPECT_EQ(pixelsNear(cancel->grab().toImage(), red), 0);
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
