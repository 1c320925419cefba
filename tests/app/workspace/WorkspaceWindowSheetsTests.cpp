#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/WorktreeOrganization.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace tandril {
namespace {

using testing::pumpUntil;
using namespace std::chrono_literals;

// Types keys as a person would: each goes to the widget that has the keyboard in the alert.
void typeKeys(QDialog* alert, const std::vector<Qt::Key>& keys)
{
    for (const Qt::Key key : keys) {
        QWidget* target = alert->focusWidget() ? alert->focusWidget() : alert;
        QTest::keyClick(target, key);
    }
}

struct WorkspaceWindowSheets : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("solo");

    std::size_t worktreeCount(WorkspaceView& view, const Uuid& id) const
    {
        auto found = view.model().worktreesByRepositoryID().find(id);
        return found == view.model().worktreesByRepositoryID().end() ? 0 : found->second.size();
    }
};

TEST_F(WorkspaceWindowSheets, TheNewWorktreeSheetCreatesRefreshesAndSelectsOnlyWhenOpened)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_EQ(worktreeCount(*view, repository.id), 1u);
    auto selectedBefore = values.currentSelection();
    EXPECT_FALSE(tips.isInvalidated(Tip::firstWorktree));

    view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    sheet->model()->setNewBranchName("topic");
    sheet->create();
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->createdWorktreePath() && worktreeCount(*view, repository.id) == 2; }));
    std::string created = *sheet->model()->createdWorktreePath();
    EXPECT_TRUE(std::filesystem::is_directory(created));
    EXPECT_TRUE(tips.isInvalidated(Tip::firstWorktree));
    // Creating alone leaves the selection where it was.
    EXPECT_EQ(values.currentSelection(), selectedBefore);

    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->openButton()->isVisible(); }));
    sheet->openButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == created; }));
    EXPECT_EQ(values.currentSelection().repositoryID, repository.id);
    ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination() && !view->newWorktreeSheet(); }));
}

TEST_F(WorkspaceWindowSheets, ACreationFailureStaysInTheSheetAndChangesNothing)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() != nullptr; }));
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    // The branch appears after the sheet read the branches: git refuses it.
    sandbox.git(main, {"branch", "taken"});
    sheet->model()->setNewBranchName("taken");
    sheet->create();
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->formError().has_value(); }));
    EXPECT_FALSE(tips.isInvalidated(Tip::firstWorktree));
    EXPECT_EQ(worktreeCount(*view, repository.id), 1u);
    EXPECT_TRUE(view->presentation().destinationCase<NewWorktreeDestination>());
}

TEST_F(WorkspaceWindowSheets, RemovingARepositoryDropsItsPinsAndRuleOverride)
{
    std::string other = sandbox.makeRepository("other");
    auto first = resolved(main);
    auto second = resolved(other);
    values.storeRepositories({first, second});
    values.organization->withLock([&](std::any& value) {
        auto& organization = std::any_cast<WorktreeOrganization&>(value);
        organization.editOptions(first.id, [](RepositoryWorktreeOptions& options) { options.setPinned(true, "/pinned"); });
        organization.editOptions(second.id, [](RepositoryWorktreeOptions& options) { options.setPinned(true, "/kept"); });
    });
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));

    for (const auto& repository : {first, second}) {
        view->coordinator().requestRepositoryRemoval(repository);
        ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() && view->presentedDialog()->isVisible(); }));
        auto* box = qobject_cast<QMessageBox*>(view->presentedDialog());
        ASSERT_TRUE(box);
        for (auto* candidate : box->buttons()) {
            if (box->buttonRole(candidate) == QMessageBox::DestructiveRole) candidate->click();
        }
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination(); }));
        if (repository.id == first.id) {
            ASSERT_TRUE(pumpUntil([&] {
                return !values.organization->get<WorktreeOrganization>().repositories.contains(first.id);
            }));
            EXPECT_TRUE(values.organization->get<WorktreeOrganization>().repositories.contains(second.id));
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().empty(); }));
    EXPECT_TRUE(values.organization->get<WorktreeOrganization>().repositories.empty());
}

TEST_F(WorkspaceWindowSheets, DestructiveAlertsAnswerReturnAndEscapeWithCancel)
{
    const std::string linked = sandbox.path("worktrees/dirty");
    sandbox.git(main, {"worktree", "add", "-q", "-b", "dirty", linked});
    sandbox.write(linked + "/unsaved.txt", "work in progress");
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    view->activateWindow();
    const auto snapshots = view->model().worktreesByRepositoryID().at(repository.id);
    const auto target = std::find_if(snapshots.begin(), snapshots.end(),
                                     [&](const WorktreeSnapshot& snapshot) { return snapshot.path == linked; });
    ASSERT_NE(target, snapshots.end());
    ASSERT_GT(target->status.changedCount, 0);

    // Return on the opened alert, Escape, and Return after tabbing onto the destructive button.
    const std::vector<std::vector<Qt::Key>> answers{{Qt::Key_Return}, {Qt::Key_Escape}, {Qt::Key_Tab, Qt::Key_Return}};
    for (const auto& keys : answers) {
        view->coordinator().requestWorktreeDeletion(*target, repository);
        ASSERT_TRUE(pumpUntil([&] { return view->deletionAlert() && view->deletionAlert()->isVisible(); }));
        QPointer<QDialog> alert = view->deletionAlert();
        typeKeys(alert, keys);
        ASSERT_TRUE(pumpUntil([&] { return !alert || !alert->isVisible(); })) << keys.size();
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().worktreePendingDeletion(); }));

        view->coordinator().requestRepositoryRemoval(repository);
        ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() && view->presentedDialog()->isVisible(); }));
        alert = view->presentedDialog();
        typeKeys(alert, keys);
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination(); })) << keys.size();

        testing::pumpFor(100ms);
        EXPECT_TRUE(std::filesystem::exists(linked + "/unsaved.txt")) << keys.size();
        EXPECT_EQ(values.repositories().size(), 1u) << keys.size();
    }
}

} // namespace
} // namespace tandril
