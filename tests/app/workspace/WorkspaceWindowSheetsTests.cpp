#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/WorktreeOrganization.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

namespace tandril {
namespace {

using testing::pumpUntil;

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
    EXPECT_FALSE(tips.isInvalidated(FirstWorktreeTip()));

    view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    sheet->model()->setNewBranchName("topic");
    sheet->create();
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->createdWorktreePath() && worktreeCount(*view, repository.id) == 2; }));
    std::string created = *sheet->model()->createdWorktreePath();
    EXPECT_TRUE(std::filesystem::is_directory(created));
    EXPECT_TRUE(tips.isInvalidated(FirstWorktreeTip()));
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
    EXPECT_FALSE(tips.isInvalidated(FirstWorktreeTip()));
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

} // namespace
} // namespace tandril
