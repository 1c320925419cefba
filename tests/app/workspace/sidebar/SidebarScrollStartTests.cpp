// The sidebar's scroll offset across a restart of the workspace window over real repositories.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/persistence/PersistenceKey.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "core/WorktreeOrganization.h"

#include <QScrollBar>

#include <filesystem>

namespace tandril {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using namespace std::chrono_literals;

struct SidebarScrollStart : testing::WorkspaceWindowFixture {};

TEST_F(SidebarScrollStart, TheOffsetLeftAtTheLastRunComesBackOnceTheRowsHaveLoaded)
{
    // Four repositories of six worktrees each: taller than the sidebar.
    std::vector<Repository> repositories;
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
        const std::string main = sandbox.makeRepository(name);
        for (int i = 0; i < 5; ++i) {
            const std::string branch = std::string(name) + "-" + std::to_string(i);
            sandbox.git(main, {"worktree", "add", "-b", branch, sandbox.path("worktrees/" + branch)});
        }
        repositories.push_back(resolved(main));
    }
    values.storeRepositories(repositories);
    // The selection the last run stored (every click stores it), and the offset it left.
    values.select(repositories[2].id, std::filesystem::canonical(sandbox.path("worktrees/gamma-0")).string());
    values.organization->withLock([](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = 306; });
    finishStorageWrites();

    // A new start: every value is read again from disk, as the application's are.
    const std::string stateFile = values.folder.filePath("WorkspaceState.json").toStdString();
    SharedValue::resetAll();
    values.state = sharedWorkspaceState(values.store);
    values.preferences = sharedWorkspacePreferences(stateFile);
    values.organization = sharedWorktreeOrganization(stateFile);
    values.selection = sharedWorkspaceSelection(stateFile, std::nullopt);
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    SidebarOutlineView& outline = view->sidebar()->outline();
    QScrollBar* bar = outline.verticalScrollBar();
    ASSERT_TRUE(pumpUntil([&] { return outline.outlineModel().rowCount() == 4 && bar->maximum() > 306; }));
    pumpFor(100ms);
    EXPECT_EQ(bar->value(), 306);
    EXPECT_EQ(values.organization->get<WorktreeOrganization>().sidebarScrollOffset, 306);
}

} // namespace
} // namespace tandril
