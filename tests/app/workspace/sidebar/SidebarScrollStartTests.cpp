// The sidebar's scroll offset across a restart of the workspace window over real repositories.

#include "app/workspace/WorkspaceWindowTestSupport.h"
#include "WheelNotches.h"

#include "app/workspace/persistence/PersistenceKey.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "core/WorktreeOrganization.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <filesystem>

namespace tandril {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using namespace std::chrono_literals;

struct SidebarScrollStart : testing::WorkspaceWindowFixture {
    // Four repositories of six worktrees each: taller than the sidebar.
    std::vector<Repository> makeRepositories()
    {
        std::vector<Repository> repositories;
        for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
            const std::string main = sandbox.makeRepository(name);
            for (int i = 0; i < 5; ++i) {
                const std::string branch = std::string(name) + "-" + std::to_string(i);
                sandbox.git(main, {"worktree", "add", "-b", branch, sandbox.path("worktrees/" + branch)});
            }
            repositories.push_back(resolved(main));
        }
        return repositories;
    }

    // A new start: every value is read again from disk, as the application's are.
    void restart()
    {
        finishStorageWrites();
        const std::string stateFile = values.folder.filePath("WorkspaceState.json").toStdString();
        SharedValue::resetAll();
        values.state = sharedWorkspaceState(values.store);
        values.preferences = sharedWorkspacePreferences(stateFile);
        values.organization = sharedWorktreeOrganization(stateFile);
        values.selection = sharedWorkspaceSelection(stateFile, std::nullopt);
    }

    static void clickChevron(SidebarOutlineView& outline, const Repository& repository)
    {
        const QModelIndex header = outline.outlineModel().indexFor(SidebarContentID::repository(repository.id));
        const QRect toggle = outline.delegate().buttonRect(*outline.outlineModel().node(header), outline.visualRect(header),
                                                           SidebarDelegate::Button::disclosure, outline.font());
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, toggle.center());
    }
};

TEST_F(SidebarScrollStart, TheOffsetLeftAtTheLastRunComesBackOnceTheRowsHaveLoaded)
{
    const std::vector<Repository> repositories = makeRepositories();
    values.storeRepositories(repositories);
    // The selection the last run stored (every click stores it), and the offset it left.
    values.select(repositories[2].id, std::filesystem::canonical(sandbox.path("worktrees/gamma-0")).string());
    values.organization->withLock([](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = 306; });
    restart();
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    SidebarOutlineView& outline = view->sidebar()->outline();
    QScrollBar* bar = outline.verticalScrollBar();
    ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().rowCount() == 4 && bar->maximum() > 306; }));
    pumpFor(100ms);
    EXPECT_EQ(bar->value(), 306);
    EXPECT_EQ(values.organization->get<WorktreeOrganization>().sidebarScrollOffset, 306);
}

// At the bottom, collapsing the last repository cuts the rows short of the offset: the offset
// they leave is the user's, so the next start does not wait to scroll on once the rows grow.
TEST_F(SidebarScrollStart, AnOffsetTheRowsCutShortIsTheOneTheNextStartRestores)
{
    const std::vector<Repository> repositories = makeRepositories();
    values.storeRepositories(repositories);
    int clamped = 0;
    {
        auto view = makeView();
        ASSERT_TRUE(waitForLoad(*view));
        SidebarOutlineView& outline = view->sidebar()->outline();
        QScrollBar* bar = outline.verticalScrollBar();
        ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().rowCount() == 4 && bar->maximum() > 300; }));
        testing::turnWheel(outline, -120, [&] { return bar->value() < bar->maximum(); }, 100);
        const int bottom = bar->value();
        ASSERT_EQ(bottom, bar->maximum());
        ASSERT_TRUE(pumpUntil([&] { return values.organization->get<WorktreeOrganization>().sidebarScrollOffset == bottom; }));

        clickChevron(outline, repositories.back());
        clamped = bar->value();
        ASSERT_LT(clamped, bottom);
        EXPECT_TRUE(pumpUntil([&] { return values.organization->get<WorktreeOrganization>().sidebarScrollOffset == clamped; }, 2s));
        ASSERT_TRUE(pumpUntil([&] { return values.currentPreferences().collapsedRepositoryIDs.contains(repositories.back().id); }));
    }

    restart();
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    SidebarOutlineView& outline = view->sidebar()->outline();
    QScrollBar* bar = outline.verticalScrollBar();
    ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().rowCount() == 4 && bar->value() == clamped; }));
    // Opened again, the last repository's rows go below; the list stays where it is.
    clickChevron(outline, repositories.back());
    pumpFor(100ms);
    EXPECT_EQ(bar->value(), clamped);
}

// Worktrees removed while Tandril was closed leave rows too short for the stored offset: once
// every repository's rows are in, the list shows their end and that is the offset stored, so a
// later chevron click moves nothing by itself.
TEST_F(SidebarScrollStart, AnOffsetTheRowsNoLongerReachIsClampedAndStoredOnceTheyAreIn)
{
    const std::vector<Repository> repositories = makeRepositories();
    values.storeRepositories(repositories);
    int bottom = 0;
    {
        auto view = makeView();
        ASSERT_TRUE(waitForLoad(*view));
        SidebarOutlineView& outline = view->sidebar()->outline();
        QScrollBar* bar = outline.verticalScrollBar();
        ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().rowCount() == 4 && bar->maximum() > 300; }));
        testing::turnWheel(outline, -120, [&] { return bar->value() < bar->maximum(); }, 100);
        bottom = bar->value();
        ASSERT_EQ(bottom, bar->maximum());
        ASSERT_TRUE(pumpUntil([&] { return values.organization->get<WorktreeOrganization>().sidebarScrollOffset == bottom; }));
    }
    // Closed: four of the last repository's worktrees go.
    for (int i = 0; i < 4; ++i) {
        sandbox.git(repositories.back().location.projectRootPath,
                    {"worktree", "remove", sandbox.path("worktrees/delta-" + std::to_string(i))});
    }

    restart();
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    SidebarOutlineView& outline = view->sidebar()->outline();
    QScrollBar* bar = outline.verticalScrollBar();
    const QModelIndex delta = outline.outlineModel().indexFor(SidebarContentID::repository(repositories.back().id));
    ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().rowCount(delta) == 3; }));
    ASSERT_LT(bar->maximum(), bottom);
    const auto stored = [&] { return values.organization->get<WorktreeOrganization>().sidebarScrollOffset; };
    EXPECT_TRUE(pumpUntil([&] { return bar->value() == bar->maximum() && stored() == bar->value(); }, 2s))
        << "shows " << bar->value() << " of " << bar->maximum() << ", stored " << stored();

    // Closed and opened again at the end of the list: it stays where the close left it.
    clickChevron(outline, repositories.back());
    const int closed = bar->value();
    EXPECT_TRUE(pumpUntil([&] { return stored() == closed; }));
    clickChevron(outline, repositories.back());
    pumpFor(100ms);
    EXPECT_EQ(bar->value(), closed);
    EXPECT_EQ(stored(), closed);
}

} // namespace
} // namespace tandril
