// Quitting the application while the new-worktree sheet's setup runs.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/store/WorkspaceStateStore.h"
#include "secrets/Configuration.h"
#include "support/GitTestRepository.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

// Finds the item by its menu role, so its wording and its menu don't matter. Returns null when no
// menu has one.
QAction* quitAction(QMainWindow& window)
{
    for (auto* menu : window.menuBar()->findChildren<QMenu*>()) {
        for (auto* action : menu->actions()) {
            if (action->menuRole() == QAction::QuitRole) return action;
        }
    }
    return nullptr;
}

// Holds what the application's services are built from. The test's Application is a local of the
// test body, so it is destroyed before these members.
struct NewWorktreeQuit : tandril::testing::ShellFixture {
    tandril::testing::GitSandbox sandbox;
    tandril::testing::FakeUpdaters updaters;

    Application::Services services() { return tandril::testing::sandboxApplicationServices(sandbox, updaters); }
};

} // namespace

// Starts a setup that would sleep for a minute, quits from the menu in mid-run, then checks that
// the event loop ended, the sheet went away and the process is gone.
TEST_F(NewWorktreeQuit, QuitCancelsARunningSetupAndQuits)
{
    const std::string pidFile = sandbox.path("setup.pid");
    // The shell writes its own process id, and exec then turns it into sleep under the same id, so
    // the file names the process that quitting must end. The path goes unquoted into both JSON and
    // shell, so it must hold no spaces or quotes.
    const std::string configuration =
        R"({"bootstrap": {"commands": [{"program": "/bin/sh", "args": ["-c", "echo $$ > )" + pidFile +
        R"(; exec sleep 60"]}]}})";
    const std::string project = sandbox.makeBrakelProject("slow", configuration.c_str());
    auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
    // The factory ignores its argument and returns this one store on every call.
    Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});

    Application application(services());
    application.start();
    WorkspaceView* view = tandril::testing::shownWorkspace(application);
    ASSERT_TRUE(view);
    ASSERT_TRUE(tandril::testing::importFolder(*view, project));
    MainWindow* window = application.mainWindow();
    const auto repositories = view->coordinator().repositories();
    ASSERT_EQ(repositories.size(), 1u);

    view->coordinator().presentNewWorktree(repositories.front(), NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
    // A QPointer turns null if the sheet is deleted, so it can still be tested after the event
    // loop has ended.
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    sheet->model()->setNewBranchName("busy");
    sheet->create();
    // The redirection creates the file before echo fills it, so this waits for content and not
    // just for the file.
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->isRunningSetup() && std::ifstream(pidFile).peek() != EOF; }, 20s));
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    // Zero would make the kill calls below address the test's own process group.
    ASSERT_GT(child, 0);

    // The real Quit item, with the application's event loop running.
    QAction* quit = quitAction(*window);
    ASSERT_NE(quit, nullptr);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    QTimer stuck; // ends the loop if quitting never does
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(20s);
    // Queued, because exec blocks: the trigger fires once the loop is running.
    QTimer::singleShot(0, quit, &QAction::trigger);
    const int code = QApplication::exec();
    stuck.stop();
    EXPECT_NE(code, 99) << "Quit did not quit";
    EXPECT_EQ(aboutToQuit.count(), 1);
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    // The setup's process is ended (and reaped).
    EXPECT_TRUE(pumpUntil([&] { return ::kill(child, 0) != 0; }, 15s));
    // Signal 0 only asks whether the process exists, and one that has ended but was not reaped
    // still does. If the wait above failed, this keeps the sleeper from outliving the test.
    if (::kill(child, 0) == 0) ::kill(child, SIGKILL);
}
