#include "app/workspace/AppTestSupport.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"

#include "core/PathForm.h"
#include "services/git/GitService.h"
#include "support/GitTestRepository.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>

namespace tandril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LiveUpdateEndToEnd, ACommitReachesTheModelThroughTheRealWatcher)
{
    testing::GitSandbox sandbox;
    const auto main = sandbox.makeRepository("repo");

    // Wired as the application wires them, over the sandbox's git.
    const auto services = LiveServices::make(std::make_shared<const GitService>(
        sandbox.path("worktrees"), "{repo}", [&] { return sandbox.environment(); }));
    Repository repository(Uuid::random(), "repo", main);
    repository.location.gitCommonDirectoryPath = main + "/.git";

    TandrilModel model(*services.dataClient);
    auto loaded = model.refreshRepository(repository);
    ASSERT_TRUE(testing::pumpUntil([&] { return loaded.isFinished(); }));
    ASSERT_EQ(model.worktreesByRepositoryID().at(repository.id).size(), 1u);
    const auto firstHead = model.worktreesByRepositoryID().at(repository.id)[0].head;

    GitLiveUpdateMonitor monitor(services);
    QPointer<TandrilModel> weakModel(&model);
    monitor.update({repository}, true, [weakModel](const Repository& r, const GitLiveUpdateMonitor::ChangedPaths& paths) {
        return weakModel ? weakModel->refreshChangedWorktrees(r, paths) : Task::finished();
    });
    ASSERT_TRUE(testing::pumpUntil([&] { return monitor.isReady(); }));
    // Let the start report pass before committing.
    testing::pumpFor(600ms);

    sandbox.commit(main, "second.txt");
    ASSERT_TRUE(testing::pumpUntil([&] {
        const auto& snapshots = model.worktreesByRepositoryID().at(repository.id);
        return !snapshots.empty() && snapshots[0].head != firstHead;
    }, 15s));
    monitor.stop();
}

} // namespace
} // namespace tandril
