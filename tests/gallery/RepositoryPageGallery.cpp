#include "gallery/Gallery.h"

#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>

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

// The page as wide as the detail pane of a window at its default size, for a Brakel repository
// whose ".brakelrc" does not decode and whose last fetch failed: both warnings with their symbol.
Registrar pageWarnings(
    "repository-page-warnings",
    [](Context&) -> Rendering {
        WorkspaceDataClient data = WorkspaceDataClient::testValue();
        data.fetchRepository = [](const Repository&, std::stop_token) {
            throw std::runtime_error("fatal: unable to access 'https://github.com/corvell/tandril.git/': Could not "
                                     "resolve host: github.com");
        };
        auto holder = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        Repository repository(Uuid::random(), "tandril", "/home/dev/code/tandril");
        repository.location.brakel = BrakelMetadata{};
        auto* health = new RepositoryHealthModel(data, std::make_shared<FakeScheduler>(), [] { return Date(); },
                                                 holder.get());
        const Task fetched = health->performRefresh(repository);
        QElapsedTimer timer;
        timer.start();
        while (!fetched.isFinished() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        GitStatus clean;
        clean.isKnown = true;
        GitStatus dirty = clean;
        dirty.changedCount = 2;
        auto* model = new RepositoryDetailModel(repository, health, [] { return Date(std::chrono::system_clock::now()); },
                                                holder.get());
        model->setWorktrees({WorktreeSnapshot("/home/dev/code/tandril", "main", "3f9c2a1d8e", clean, true),
                             WorktreeSnapshot("/home/dev/.worktrees/tandril/chat-index", "feature/chat-index",
                                              "8a1b2c3d4e", dirty, false)});
        const BrakelConfigurationLoad invalid = BrakelConfigurationLoad::Invalid{
            "/home/dev/code/tandril/.brakelrc", "The data couldn't be read because it isn't in the correct format."};
        layout->addWidget(new RepositoryDetailView(model, invalid, [] { return Task::finished(); }, holder.get()));
        return holder;
    },
    QSize(560, 640));

} // namespace
} // namespace tandril::gallery
