#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/repositories/RepositoryDetailView.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

struct RepositoryPageWindow : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    std::string feature = sandbox.path("worktrees/feature");

    RepositoryPageWindow() { sandbox.git(main, {"worktree", "add", "-b", "feature", feature}); }

    // The page of `repository`, once it shows its worktrees.
    static RepositoryDetailView* page(WorkspaceView& view, std::size_t rows)
    {
        RepositoryDetailView* shown = nullptr;
        pumpUntil([&] {
            shown = view.currentDetail() == view.repositoryDetail() ? view.repositoryDetail() : nullptr;
            return shown && shown->tableModel()->rowCount() == static_cast<int>(rows);
        });
        return shown;
    }
};

// A change of one of the repository's fields is shown in place: the page the user works in, with
// its filter, stays; only another repository makes a new one.
TEST_F(RepositoryPageWindow, ThePageStaysWhileItsRepositoryChangesAndGoesWithAnother)
{
    auto repository = resolved(main);
    auto other = resolved(sandbox.makeRepository("other"));
    values.storeRepositories({repository, other});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    values.select(repository.id, std::nullopt);
    QPointer<RepositoryDetailView> shown = page(*view, 2);
    ASSERT_TRUE(shown);
    QTest::mouseClick(shown->staleFilterButton(), Qt::LeftButton);
    ASSERT_TRUE(shown->staleFilterButton()->isChecked());

    values.state->withLock([&](std::any& value) {
        std::any_cast<WorkspaceDatabaseState&>(value).repositories[0].name = "renamed";
    });
    ASSERT_TRUE(pumpUntil([&] { return shown && shown->nameLabel()->text() == "renamed"; }));
    pumpFor(50ms);
    EXPECT_EQ(view->repositoryDetail(), shown.data());
    EXPECT_TRUE(shown->staleFilterButton()->isChecked());

    values.select(other.id, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return view->repositoryDetail() && view->repositoryDetail() != shown.data(); }));
    EXPECT_TRUE(view->repositoryDetail()->allFilterButton()->isChecked());
    EXPECT_TRUE(pumpUntil([&] { return shown.isNull(); }));
}

// At the window's default size every column shows, the status column (which explains a blocker)
// whole, with no horizontal scroll bar, and none narrower than its minimum.
TEST_F(RepositoryPageWindow, EveryColumnShowsAtTheDefaultWindowSize)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    view->resize(1120, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitForLoad(*view));
    values.select(repository.id, std::nullopt);
    RepositoryDetailView* shown = page(*view, 2);
    ASSERT_TRUE(shown);
    pumpFor(50ms);
    QTreeView* table = shown->table();
    QHeaderView* header = table->header();
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    const int status = RepositoryDetailView::statusColumn;
    EXPECT_LE(header->sectionViewportPosition(status) + header->sectionSize(status), table->viewport()->width());
    EXPECT_GE(header->sectionViewportPosition(RepositoryDetailView::checkColumn), 0);
    for (int column = RepositoryDetailView::worktreeColumn; column <= status; ++column) {
        EXPECT_GE(header->sectionSize(column), RepositoryDetailView::columnWidths[column].minimum) << column;
    }
}

// Only a change of the selected worktree makes the selection's repository follow it.
TEST_F(RepositoryPageWindow, TheSelectionsRepositoryFollowsOnlyAChangedWorktree)
{
    auto repository = resolved(main);
    auto other = resolved(sandbox.makeRepository("other"));
    values.storeRepositories({repository, other});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const std::string featurePath = std::filesystem::canonical(feature).string();
    values.select(repository.id, featurePath);
    ASSERT_TRUE(pumpUntil([&] { return view->selectionContext().selectedWorktreeContext.has_value(); }));
    view->renderNow(); // the window has seen that worktree

    // The repository alone changed: left as written.
    values.select(other.id, featurePath);
    pumpFor(100ms);
    EXPECT_EQ(values.currentSelection().repositoryID, other.id);

    // Another worktree of the first repository: the repository follows it.
    values.select(other.id, std::filesystem::canonical(main).string());
    EXPECT_TRUE(pumpUntil([&] { return values.currentSelection().repositoryID == repository.id; }));
}

} // namespace
} // namespace tandril
