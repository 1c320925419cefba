#include "gallery/Gallery.h"

#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <thread>

namespace tandril::gallery {
namespace {

// The cleanup sheet while it removes a worktree whose folder name is 95 characters long: the
// list row and the status line are shortened rather than cut off or scrolled.
Registrar longNameCleanup(
    "repository-cleanup-sheet-long-name",
    [](Context&) -> Rendering {
        WorkspaceDataClient data = WorkspaceDataClient::testValue();
        // Held long enough to be drawn mid-run; a stop ends it at once.
        data.cleanupWorktree = [](const WorktreeSnapshot&, const Repository&, bool, const std::optional<std::string>&,
                                  std::stop_token stop) {
            for (int waited = 0; waited < 400 && !stop.stop_requested(); ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        const std::string name = "agent-refactor-of-the-hosting-client-retry-and-backoff-with-jitter-for-rate-limited-request-now";
        GitStatus status;
        status.isKnown = true;
        const WorktreeSnapshot worktree("/home/dev/.worktrees/tandril/" + name,
                                        "claude/" + name, "3f9c2a1d8e", status, false);
        auto* health = new RepositoryHealthModel(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
        auto view = std::make_unique<RepositoryCleanupSheet>(std::vector<WorktreeSnapshot>{worktree}, health,
                                                             [](bool) { return Task::finished(); });
        health->setParent(view.get());
        health->cleanup({worktree}, Repository(Uuid::random(), "tandril", "/home/dev/code/tandril"), false);
        return view;
    },
    QSize(500, 360));

} // namespace
} // namespace tandril::gallery
