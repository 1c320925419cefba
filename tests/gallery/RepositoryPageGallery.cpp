/*
 * Registers four pictures of the repository page and its cleanup sheet, in states that are hard to
 * reach by hand. Each builds a RepositoryHealthModel over test data and a fake scheduler; the
 * three with a page also build a RepositoryDetailModel on top of it, give it worktrees and then
 * create the view. Where a state comes from work in progress or from a failure, the data client's
 * function is replaced before the health model receives it. The last rendering shows and clicks
 * its own window, then returns a finished picture instead of a widget.
 */
#include "gallery/Gallery.h"

#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTest>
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
        // The replacement has to be in place before the client is passed to the health model
        // below.
        WorkspaceDataClient data = WorkspaceDataClient::testValue();
        // Held long enough to be drawn mid-run; a stop ends it at once.
        data.cleanupWorktree = [](const WorktreeSnapshot&, const Repository&, bool, const std::optional<std::string>&,
                                  std::stop_token stop) {
            // At most 400 waits of 10 milliseconds, so about 4 seconds; a stop is noticed at the
            // next check, some 10 milliseconds later.
            for (int waited = 0; waited < 400 && !stop.stop_requested(); ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        const std::string name = "agent-refactor-of-the-hosting-client-retry-and-backoff-with-jitter-for-rate-limited-request-now";
        GitStatus status;
        status.isKnown = true;
        const WorktreeSnapshot worktree("/home/dev/.worktrees/tandril/" + name,
                                        "claude/" + name, "3f9c2a1d8e", status, false);
        // Made without a parent because the sheet that will own it doesn't exist yet, and the
        // sheet's constructor needs the model. The setParent call below then ties its lifetime to
        // the sheet.
        auto* health = new RepositoryHealthModel(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
        auto view = std::make_unique<RepositoryCleanupSheet>(std::vector<WorktreeSnapshot>{worktree}, health,
                                                             [](bool) { return Task::finished(); });
        health->setParent(view.get());
        // Started last, when the sheet already has the model, so the removal is still running when
        // the gallery draws it.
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
        // Fails the way git does without a network, and does so at once, so no connection is
        // tried.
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
        // The refresh runs the throwing fetch above. It comes before the page is built, so the
        // failure is already known when the page first reads the model.
        const Task fetched = health->performRefresh(repository);
        // Keeps the event loop turning while waiting, so that work queued for this thread can run.
        // After 5 seconds it gives up and draws the page as it is, rather than hanging the whole
        // gallery.
        QElapsedTimer timer;
        timer.start();
        while (!fetched.isFinished() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        GitStatus clean;
        clean.isKnown = true;
        // Copied from the clean status, so it is known as well and differs only in its two
        // changes.
        GitStatus dirty = clean;
        dirty.changedCount = 2;
        // This model gets the real clock, while the health model above is given a default Date
        // each time it asks.
        auto* model = new RepositoryDetailModel(repository, health, [] { return Date(std::chrono::system_clock::now()); },
                                                holder.get());
        model->setWorktrees({WorktreeSnapshot("/home/dev/code/tandril", "main", "3f9c2a1d8e", clean, true),
                             WorktreeSnapshot("/home/dev/.worktrees/tandril/chat-index", "feature/chat-index",
                                              "8a1b2c3d4e", dirty, false)});
        // Carries the path of the file and the reason it could not be read; the next rendering
        // passes Loaded in the same place.
        const BrakelConfigurationLoad invalid = BrakelConfigurationLoad::Invalid{
            "/home/dev/code/tandril/.brakelrc", "The data couldn't be read because it isn't in the correct format."};
        layout->addWidget(new RepositoryDetailView(model, invalid, [] { return Task::finished(); }, holder.get()));
        return holder;
    },
    QSize(560, 640));

// Runs the event loop for at least the given time, so timers, layout and painting can happen,
// which a plain sleep would hold up. The short sleep in each round keeps the loop from using a
// whole processor core. It doesn't end early when the work is done, so callers choose a time that
// is long enough.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// A worktree with no unpushed commits whose remote branch has been deleted, so the number of
// changed files is all that speaks against removing it. Calling it twice for the same folder with
// 0 and then 3 gives the same worktree before and after an edit.
WorktreeSnapshot linkedWorktree(const std::string& folder, const std::string& branch, int changed)
{
    GitStatus status;
    status.isKnown = true;
    status.changedCount = changed;
    // The final false sets it apart from the main worktree, for which the snapshots in this file
    // pass true.
    WorktreeSnapshot value("/home/dev/.worktrees/tandril/" + folder, branch, "3f9c2a1d8e", status, false);
    WorktreeBranchMetadata metadata;
    metadata.commitsNotOnRemotes = 0;
    metadata.remoteBranch = RemoteBranchState::deleted;
    value.branchMetadata = metadata;
    return value;
}

// The page as wide as the detail pane of a window at its default size, for a repository whose
// ".brakelrc" has a setup command far longer than the box is wide: it ends in an ellipsis inside
// the box, clear of its label.
Registrar pageLongSetupCommand(
    "repository-page-long-setup-command",
    [](Context&) -> Rendering {
        // Everything below is given this widget as its parent, so the returned holder keeps the
        // models for as long as the page is shown.
        auto holder = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        Repository repository(Uuid::random(), "tandril", "/home/dev/code/tandril");
        repository.location.brakel = BrakelMetadata{};
        auto* health = new RepositoryHealthModel(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(),
                                                 [] { return Date(); }, holder.get());
        auto* model = new RepositoryDetailModel(repository, health, [] { return Date(std::chrono::system_clock::now()); },
                                                holder.get());
        GitStatus clean;
        clean.isKnown = true;
        model->setWorktrees({WorktreeSnapshot("/home/dev/code/tandril", "main", "3f9c2a1d8e", clean, true),
                             linkedWorktree("chat-index", "feature/chat-index", 0)});
        BrakelConfiguration configuration;
        configuration.branchPrefix = "team";
        // The long command stands between two short ones, so its shortened line can be compared
        // with lines that fit. The last command has no arguments at all.
        configuration.bootstrap = BrakelConfiguration::Bootstrap{
            {{"npm", {"ci"}},
             {"npm", {"run", "bootstrap", "--workspace=packages/hosting-client", "--workspace=packages/chat-index",
                      "--workspace=packages/sidebar", "--", "--frozen-lockfile"}},
             {"./scripts/seed-db", {}}}};
        layout->addWidget(new RepositoryDetailView(model, BrakelConfigurationLoad::Loaded{configuration},
                                                   [] { return Task::finished(); }, holder.get()));
        return holder;
    },
    QSize(560, 640));

// The cleanup sheet opened for two ticked worktrees, after one of them got uncommitted changes:
// the page's button (left) counts what can be ticked now, the sheet (right) still names the two
// it was opened for, its removal button drawn destructive.
Registrar cleanupSelectionChanged(
    "repository-cleanup-sheet-selection-changed",
    [](Context&) -> Rendering {
        // Lives on the stack, unlike the holders above: this rendering returns a pixmap, so the
        // window is needed only until the function ends.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        Repository repository(Uuid::random(), "tandril", "/home/dev/code/tandril");
        auto* health = new RepositoryHealthModel(WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(),
                                                 [] { return Date(); }, &holder);
        auto* model = new RepositoryDetailModel(repository, health, [] { return Date(std::chrono::system_clock::now()); },
                                                &holder);
        GitStatus clean;
        clean.isKnown = true;
        const WorktreeSnapshot primary("/home/dev/code/tandril", "main", "3f9c2a1d8e", clean, true);
        // Both linked worktrees start without changes, so both can be chosen when the sheet is
        // opened.
        model->setWorktrees({primary, linkedWorktree("sidebar-scroll", "fix/sidebar-scroll", 0),
                             linkedWorktree("spike", "spike/new-layout", 0)});
        model->setStaleOnly(true);
        auto* page = new RepositoryDetailView(model, {}, [] { return Task::finished(); }, &holder);
        layout->addWidget(page);
        holder.resize(760, 420);
        holder.show();
        // Clicking and grabbing need a window that is really on screen. If it doesn't appear in
        // time, the result is an empty pixmap.
        if (!QTest::qWaitForWindowExposed(&holder)) return QPixmap();
        settle(100);
        // Goes through the page's own button, so the sheet is opened by the same path as in use
        // and for the worktrees the page has ticked at this moment.
        QTest::mouseClick(page->removeButton(), Qt::LeftButton);
        RepositoryCleanupSheet* sheet = page->cleanupSheet();
        // No sheet means the click opened nothing, for instance because the button was disabled.
        if (!sheet) return QPixmap();
        if (!QTest::qWaitForWindowExposed(sheet)) return QPixmap();
        // Must come after the sheet is open. The list is replaced with one where "spike" has 3
        // changes: the page follows it, while the sheet was opened for the earlier list.
        model->setWorktrees({primary, linkedWorktree("sidebar-scroll", "fix/sidebar-scroll", 0),
                             linkedWorktree("spike", "spike/new-layout", 3)});
        // Gives both windows time to take in the new list and repaint before they are grabbed.
        settle(300);
        const QPixmap left = holder.grab();
        const QPixmap right = sheet->grab();
        // Side by side with a gap of 16: a page 760 wide and a sheet 500 wide make a picture of
        // 1276, with the sheet starting at 776. The height is that of the taller one.
        QPixmap picture(left.width() + 16 + right.width(), std::max(left.height(), right.height()));
        // A new pixmap has undefined contents, which would show in the gap and beneath the shorter
        // half.
        picture.fill(holder.palette().color(QPalette::Window));
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, left);
        painter.drawPixmap(left.width() + 16, 0, right);
        // The painter has to let go of the pixmap before it is returned, as a pixmap should not be
        // copied while it is being painted on.
        painter.end();
        // Closes the sheet while the page and its models still exist, then lets the events that
        // follow from closing run before the holder is destroyed.
        sheet->reject();
        settle(20);
        return picture;
    });

} // namespace
} // namespace tandril::gallery
