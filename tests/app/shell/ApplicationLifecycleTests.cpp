// The application's life around its windows: closing the main window, quitting, bringing the
// window back, and what the Dock side (Jobs menu, tray menu, icon) does meanwhile.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/dock/DockJobStatusController.h"
#include "app/platform/DockTile.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/settings/WorktreeDefaultsSettingsView.h"
#include "app/shell/AboutView.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/DestructiveButtonLook.h"
#include "platform/Subprocess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QSplitter>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// Runs that are real processes: each shell writes its process id to a file of the run's
// name, then waits until it is ended.
CommandRunModel::LaunchOperation processLaunch(QString folder)
{
    // The folder is captured by value because the returned function is used after this call has
    // ended.
    return [folder](const RunnableCommand& command, const Repository&, const WorktreeSnapshot&, const TerminalSettings&,
                    const CommandRunModel::OutputHandler&, std::stop_token stop) {
        SubprocessRequest request;
        request.executable = "/bin/sh";
        // `exec` replaces the shell with sleep, so the id written from `$$` remains that of the
        // waiting process. The file path is passed as `$1`, after "sh" as `$0`, and so needs no
        // quoting inside the script.
        request.arguments = {"-c", "echo $$ > \"$1\"; exec sleep 600", "sh",
                             QDir(folder).filePath(QString::fromStdString(command.name) + ".pid").toStdString()};
        request.environment = Subprocess::currentEnvironment();
        try {
            Subprocess::run(request, stop);
            return ToolLaunchResult(command.name, ToolLaunchResult::Kind::success, "");
        } catch (const SubprocessError& error) {
            // A run that fails to start or is ended by an error still yields a result, carrying
            // the error's text.
            return ToolLaunchResult(command.name, ToolLaunchResult::Kind::failure, error.what());
        }
    };
}

bool processIsGone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. Other errors, such as a
    // missing permission, mean that it does. A child that has ended but was not yet waited for
    // also still exists, so true means it was reaped as well.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Runs the real event loop with `action` as its first event: true when the application ended
// the loop (quit) within `limit`, false when the limit ended it.
bool endsTheEventLoop(const std::function<void()>& action,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    // A zero timer fires only once exec() below is running, so the action finds a loop it can end.
    QTimer::singleShot(0, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A normal quit ends the loop with 0, so any other code would do to mark the timeout.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // The watchdog is a local object and stops on return, so it cannot end a later loop.
    watchdog.start(limit);
    return QApplication::exec() == 0;
}

// Owns an Application whose command runs are real processes. The helpers below dereference
// `application`, so start() has to come first in a test.
struct ApplicationLifecycle : tandril::testing::ApplicationFixture {
    std::unique_ptr<Application> application;

    // The argument decides what closing the main window means. With true the application lives on
    // without a window; with false closing quits, after a question if commands are still running.
    Application& start(bool reachableByAnotherStart)
    {
        blockedStore();
        Application::Services made = services();
        // Replaced before the services are moved into the application, which then launches every
        // command this way.
        made.commandLaunch = processLaunch(folder.path());
        application = std::make_unique<Application>(std::move(made));
        application->start();
        application->setReachableByAnotherStart(reachableByAnotherStart);
        application->showMainWindow();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(application->mainWindow()));
        return *application;
    }
    // The cast is unchecked and relies on the fixture supplying a FakeScheduler.
    FakeScheduler& clock() const { return static_cast<FakeScheduler&>(*application->liveServices().scheduler); }
    CommandRunModel& runs() const { return application->dockJobs()->commandRunner(); }

    // Starts a command run in a worktree of its own and waits for its process.
    pid_t startRun(const std::string& name)
    {
        RunnableCommand command{RunnableCommand::ID::repositoryCommand(Uuid::random()), name, "sleep 600"};
        WorktreeSnapshot worktree(path(QString::fromStdString(name)), "main", std::nullopt, {}, true);
        runs().start(command, Repository(Uuid::random(), "repo", path(QStringLiteral("repo"))), worktree, {});
        const std::string pidFile = path(QString::fromStdString(name) + ".pid");
        pid_t pid = 0;
        // The shell creates the file before it writes the id, so an empty file counts as not ready
        // yet. If no id turns up in time the result is 0, which callers rule out before using it:
        // kill() treats 0 as the caller's own process group.
        pumpUntil([&] {
            std::ifstream in(pidFile);
            return static_cast<bool>(in >> pid) && pid > 0;
        });
        return pid;
    }
    bool anyRunning() const { return !runs().runningWorktreeIDs().empty(); }

    // Compares the raw action text, so a title containing a mnemonic ampersand would not match.
    // Returns null when there is no such menu.
    QMenu* menuTitled(const QString& title) const
    {
        for (QAction* action : application->mainWindow()->menuBar()->actions()) {
            if (action->menu() && action->text() == title) return action->menu();
        }
        return nullptr;
    }
    // Finds the item by its role, so its wording does not matter. Only direct entries of the top
    // menus are searched, not submenus.
    QAction* quitItem() const
    {
        for (QAction* top : application->mainWindow()->menuBar()->actions()) {
            if (!top->menu()) continue;
            for (QAction* item : top->menu()->actions()) {
                if (item->menuRole() == QAction::QuitRole) return item;
            }
        }
        return nullptr;
    }
};

// The texts of an open menu's items (disabled ones in brackets, "-" for separators), read off
// the screen's popup, then closes it with Escape. An empty popup has no size: the user sees
// nothing, while it holds the pointer.
QStringList readOpenMenu(QMenu* menu)
{
    // Problems are returned as a text in the list, so the caller's comparison fails and prints the
    // reason.
    if (!pumpUntil([&] { return menu->isVisible(); }, std::chrono::milliseconds(2000))) return {"(did not open)"};
    if (menu->size().isEmpty()) return {"(opened without size)"};
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            texts << "-";
        } else {
            texts << (action->isEnabled() ? action->text() : "[" + action->text() + "]");
        }
    }
    QTest::keyClick(menu, Qt::Key_Escape);
    // Waits for the popup to go, as an open one would catch the next click meant for the menu bar.
    pumpUntil([&] { return !menu->isVisible(); }, std::chrono::milliseconds(2000));
    return texts;
}

QStringList popUpAndRead(QMenu* menu)
{
    // popup() returns at once, unlike exec(), so the menu can be read and closed from here.
    menu->popup(QPoint(40, 40));
    return readOpenMenu(menu);
}

} // namespace

TEST_F(ApplicationLifecycle, ClosingTheWindowLeavesTheRunsAndAnotherStartBringsItBack)
{
    start(true);
    pid_t pid = startRun("server");
    ASSERT_GT(pid, 0);

    // False is the wanted outcome: the loop was still running after 500 ms and the watchdog had to
    // end it.
    EXPECT_FALSE(endsTheEventLoop([&] { application->mainWindow()->close(); }, std::chrono::milliseconds(500)));
    EXPECT_FALSE(application->mainWindow());
    EXPECT_FALSE(application->isQuitting());
    EXPECT_TRUE(anyRunning());
    EXPECT_FALSE(processIsGone(pid));

    // What a second start asks for.
    application->showMainWindow();
    // The old window is gone, so showMainWindow() has to supply another while the run continues.
    ASSERT_TRUE(application->mainWindow());
    EXPECT_TRUE(application->mainWindow()->isVisible());
    EXPECT_TRUE(anyRunning());
}

TEST_F(ApplicationLifecycle, WithNothingToBringItBackClosingAsksBeforeStoppingRuns)
{
    start(false);
    pid_t pid = startRun("watcher");
    ASSERT_GT(pid, 0);
    MainWindow* window = application->mainWindow();

    // The loop runs on for 300 ms because closing opened a question instead of quitting.
    EXPECT_FALSE(endsTheEventLoop([&] { window->close(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(window->isVisible()) << "the window stays while the question is open";
    QMessageBox* question = application->stopRunsQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(tandril::testing::drawsOnlyItsDestructiveButtonRed(question));
    // Return and Escape both keep the commands.
    QAbstractButton* keep = question->defaultButton();
    EXPECT_EQ(keep, question->escapeButton());
    EXPECT_EQ(question->buttonRole(keep), QMessageBox::RejectRole);
    QTest::keyClick(question, Qt::Key_Escape);
    // The question is gone after Escape, so its pointer must not be used again; it is fetched anew
    // below.
    ASSERT_TRUE(pumpUntil([&] { return !application->stopRunsQuestion(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(anyRunning());
    EXPECT_FALSE(application->isQuitting());

    window->close();
    // Available as soon as close() returns, without turning the event loop: the question does not
    // block the caller.
    question = application->stopRunsQuestion();
    ASSERT_TRUE(question);
    QAbstractButton* stop = nullptr;
    // Found by role, the counterpart of the reject role checked on the keeping button.
    for (QAbstractButton* button : question->buttons()) {
        if (question->buttonRole(button) == QMessageBox::DestructiveRole) stop = button;
    }
    ASSERT_TRUE(stop);
    EXPECT_TRUE(endsTheEventLoop([&] { stop->click(); }));
    // Checked without waiting: the process has to be ended and reaped before the event loop
    // returns.
    EXPECT_TRUE(processIsGone(pid)) << "the run's process group was ended";
    EXPECT_FALSE(anyRunning());
    EXPECT_FALSE(application->mainWindow());
}

TEST_F(ApplicationLifecycle, WithNothingToBringItBackAndNoRunsClosingQuits)
{
    start(false);
    // A second window is open, so quitting cannot depend on the main window being the last one.
    // The About window has to go as well.
    application->showAbout();
    EXPECT_TRUE(endsTheEventLoop([&] { application->mainWindow()->close(); }));
    EXPECT_FALSE(application->aboutWindow());
}

TEST_F(ApplicationLifecycle, QuitEndsTheRunsWithoutAskingAndEndsTheEventLoop)
{
    // Started in the mode where closing the window keeps runs alive, which shows that Quit ends
    // them regardless.
    start(true);
    pid_t first = startRun("first");
    pid_t second = startRun("second");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    application->showSettings();
    QAction* quit = quitItem();
    ASSERT_TRUE(quit);
    // Spelled out: the platform's Quit key has no binding here.
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    EXPECT_TRUE(endsTheEventLoop([&] {
        quit->trigger();
        // Asked inside the same event as the trigger, before the application can have gone on to
        // finish.
        EXPECT_FALSE(application->stopRunsQuestion()) << "Quit does not ask";
    }));
    EXPECT_TRUE(processIsGone(first));
    EXPECT_TRUE(processIsGone(second));
    EXPECT_FALSE(application->mainWindow());
    EXPECT_FALSE(application->settingsWindow());
    EXPECT_FALSE(anyRunning());
}

TEST_F(ApplicationLifecycle, AQuitRequestFromOutsideQuitsTheSameWay)
{
    start(true);
    pid_t pid = startRun("server");
    ASSERT_GT(pid, 0);
    // The desktop's (or Qt's own) request, not the menu's.
    EXPECT_TRUE(endsTheEventLoop([] { QCoreApplication::quit(); }));
    // QCoreApplication::quit() bypasses the menu item, yet the application takes notice and ends
    // its runs before exec() returns.
    EXPECT_TRUE(application->isQuitting());
    EXPECT_TRUE(processIsGone(pid));
}

TEST_F(ApplicationLifecycle, ASettingChangedJustBeforeQuittingIsStored)
{
    start(true);
    // The pane is requested before the window is shown, so that it opens there.
    TandrilSettingsView::requestPane(TandrilSettingsPane::worktrees);
    application->showSettings();
    WorktreeDefaultsSettingsView* pane = nullptr;
    // The pane is looked up again on each turn, as neither the window nor the pane need exist at
    // first.
    ASSERT_TRUE(pumpUntil([&] {
        pane = application->settingsWindow() ? application->settingsWindow()->findChild<WorktreeDefaultsSettingsView*>()
                                              : nullptr;
        return pane && pane->groupBox()->isVisible();
    }));
    // A slow disk: the storage thread is still busy with an earlier write when the user quits.
    runOnStorageThread([] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
    // Clicks near the left edge: a check box reacts only on its indicator and label, and the
    // middle of a wide one may lie beyond both.
    QTest::mouseClick(pane->groupBox(), Qt::LeftButton, {}, QPoint(8, pane->groupBox()->height() / 2));
    ASSERT_TRUE(pane->groupBox()->isChecked());
    QAction* quit = quitItem();
    ASSERT_TRUE(quit);
    // The write is queued behind the 400 ms sleep, so quitting has to wait for the storage thread
    // before the loop ends.
    EXPECT_TRUE(endsTheEventLoop([&] { quit->trigger(); }));

    // Opened by its path, as a later launch would, instead of going through defaults().
    const QSettings stored(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QLatin1String(WorktreeDefaultsSettingsView::groupAgentWorktreesKey)).toBool());
}

TEST_F(ApplicationLifecycle, AnotherStartRestoresAMinimizedWindow)
{
    start(true);
    MainWindow* window = application->mainWindow();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    application->showMainWindow();
    // The same pointer shows that the window was restored and not replaced by a new one.
    EXPECT_EQ(application->mainWindow(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ApplicationLifecycle, TheJobsMenuIsNeverEmptyAndFollowsEveryJobChange)
{
    start(true);
    QMenu* jobs = menuTitled("Jobs");
    ASSERT_TRUE(jobs);
    QMenuBar* bar = application->mainWindow()->menuBar();
    // Opens the menu by a real click on its title in the menu bar, which takes the same path as a
    // user, popup included.
    auto clickJobs = [&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(jobs->menuAction()).center());
        return readOpenMenu(jobs);
    };
    // The entry is there but disabled, so the popup has a size and something to show.
    EXPECT_EQ(clickJobs(), QStringList{"[No Jobs]"});
    EXPECT_EQ(popUpAndRead(application->dockTile()->trayMenu()), (QStringList{"[No Jobs]", "-", "Quit Tandril"}));

    startRun("build");
    // The fake clock moves three seconds without waiting, but the list still needs the event loop
    // to catch up, hence the pump below.
    clock().advance(std::chrono::seconds(3)); // a run is listed once it has lasted a moment
    ASSERT_TRUE(pumpUntil([&] { return !application->dockJobs()->jobs().status().running.empty(); }));
    EXPECT_EQ(clickJobs(), (QStringList{"[Running Jobs]", "build — build"}));
    EXPECT_EQ(popUpAndRead(application->dockTile()->trayMenu()),
              (QStringList{"[Running Jobs]", "build — build", "-", "Quit Tandril"}));

    // Rebuilt on the change itself, not only when opened: a desktop's tray shows the menu it has,
    // so it is read as it stands, never opened. The rebuild follows the change a turn later.
    runs().stopAll();
    const auto tray = [&] {
        QStringList texts;
        for (QAction* action : application->dockTile()->trayMenu()->actions()) texts << action->text();
        return texts;
    };
    // These are raw action texts, so the disabled entry has no brackets and the separator is
    // empty, unlike in readOpenMenu().
    const QStringList noJobs{"No Jobs", "", "Quit Tandril"};
    EXPECT_TRUE(pumpUntil([&] { return tray() == noJobs; })) << tray().join(" | ").toStdString();
    EXPECT_TRUE(application->dockJobs()->jobs().status().running.empty());
}

TEST_F(ApplicationLifecycle, ChoosingAJobBringsTheMainWindowForwardNotAnotherWindow)
{
    start(true);
    startRun("tests");
    clock().advance(std::chrono::seconds(3));
    ASSERT_TRUE(pumpUntil([&] { return !application->dockJobs()->jobs().status().running.empty(); }));
    // Several other windows in front, so that "some window" is unlikely to be the main one.
    application->showSettings();
    // Owned here, so the extra windows disappear when the test ends.
    std::vector<std::unique_ptr<QWidget>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<QWidget>());
        others.back()->setObjectName(QStringLiteral("other"));
        others.back()->show();
    }
    application->showAbout();
    // The About window must really be active first, or the main window could pass the final check
    // without having been brought forward.
    ASSERT_TRUE(QTest::qWaitForWindowActive(application->aboutWindow()));

    QMenu* tray = application->dockTile()->trayMenu();
    tray->popup(QPoint(40, 40));
    ASSERT_TRUE(pumpUntil([&] { return tray->isVisible(); }));
    QAction* job = nullptr;
    for (QAction* action : tray->actions()) {
        // Matched by its beginning, as the entry's text holds more than the command's name.
        if (action->text().startsWith("tests")) job = action;
    }
    ASSERT_TRUE(job);
    // Selecting the entry and pressing Return goes through the open popup, which closes while the
    // choice is handled; triggering the action directly would skip that.
    tray->setActiveAction(job);
    QTest::keyClick(tray, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == application->mainWindow(); }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
}

TEST_F(ApplicationLifecycle, TheTrayMenuQuits)
{
    start(true);
    QMenu* tray = application->dockTile()->trayMenu();
    ASSERT_TRUE(tray);
    tray->popup(QPoint(40, 40));
    ASSERT_TRUE(pumpUntil([&] { return tray->isVisible(); }));
    // Quit is the last entry of the tray menu.
    tray->setActiveAction(tray->actions().last());
    // The key is pressed from within the loop, since quitting needs a running loop to end.
    EXPECT_TRUE(endsTheEventLoop([&] { QTest::keyClick(tray, Qt::Key_Return); }));
}

TEST_F(ApplicationLifecycle, AnOpenAboutWindowFollowsTheDockIconAtOnce)
{
    start(true);
    application->showAbout();
    AboutView* about = application->aboutWindow();
    application->showSettings();
    // Settings is in front now, so the About window has to follow without being the active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(application->settingsWindow()));
    auto* general = qobject_cast<GeneralSettingsView*>(application->settingsWindow()->pane(TandrilSettingsPane::general));
    ASSERT_TRUE(general);
    general->dockChoice(DockIconAppearance::treeStump)->click();
    // No events are processed between the click and these checks: both the window and the Dock
    // side must change within the click itself.
    EXPECT_EQ(about->dockIcon(), DockIconAppearance::treeStump);
    EXPECT_EQ(application->dockJobs()->appearance(), DockIconAppearance::treeStump);
    general->dockChoice(DockIconAppearance::standard)->click();
    EXPECT_EQ(about->dockIcon(), DockIconAppearance::standard);
}

TEST_F(ApplicationLifecycle, TheStoredDockIconIsAppliedEachTimeTheContentComesOnScreen)
{
    start(true);
    EXPECT_EQ(application->dockJobs()->appearance(), DockIconAppearance::standard);
    // Another writer (the plug-in's side, a second settings file user) changes the stored value.
    defaults()->setValue(QLatin1String(AboutView::dockIconAppearanceKey), QStringLiteral("treeStump"));
    // Hiding is not closing: the window stays, and showing it again is enough for the stored value
    // to be read anew.
    application->mainWindow()->hide();
    application->showMainWindow();
    EXPECT_EQ(application->dockJobs()->appearance(), DockIconAppearance::treeStump);
}

// A workspace store in the test's folder, so the main window shows the workspace itself.
struct WindowFrame : ApplicationLifecycle {
    WorkspaceView* openWorkspace()
    {
        // The state file lies in the test's folder, so a second call in the same test finds what
        // the first application left there.
        auto store =
            std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
        // The factory holds the store by shared pointer and returns the same one for any argument.
        // It is set before the application is built, so it is in place when the window needs it.
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        application = std::make_unique<Application>(services());
        application->start();
        application->setReachableByAnotherStart(true);
        application->showMainWindow();
        MainWindow* window = application->mainWindow();
        // The workspace replaces the window's first content only after some turns of the event
        // loop.
        EXPECT_TRUE(pumpUntil([&] { return window->content() == MainWindow::Content::workspace; }));
        // Null when the content is something else, so callers check the result before they use it.
        return qobject_cast<WorkspaceView*>(window->contentWidget());
    }
};

TEST_F(WindowFrame, AtItsMinimumTheWindowShowsTheWholeContentAndItsStatusBar)
{
    WorkspaceView* workspace = openWorkspace();
    ASSERT_TRUE(workspace);
    MainWindow* window = application->mainWindow();
    // Shrinks the window to the minimum it has at the time of the call, lets the layout run, and
    // then checks that the status bar lies fully inside and is not squeezed below its own minimum
    // height.
    auto statusBarIsWhole = [&] {
        window->resize(window->minimumSize());
        tandril::testing::pumpFor(std::chrono::milliseconds(50));
        QWidget* status = workspace->statusBar();
        // The status bar's position is relative to its parent, so it is mapped to window
        // coordinates before the comparison.
        QRect inWindow(status->mapTo(window, QPoint(0, 0)), status->size());
        return window->rect().contains(inWindow) && status->height() >= status->minimumSizeHint().height();
    };
    EXPECT_TRUE(statusBarIsWhole());
    // The content's own minimum, with the menu bar on top of it.
    EXPECT_GE(window->centralWidget()->width(), 980);
    EXPECT_GE(window->centralWidget()->height(), 620);

    // Content that needs more room raises the window's minimum instead of being cut.
    workspace->toolbar()->setMinimumHeight(400);
    // Makes sure the content really outgrew the old 620; otherwise the next check would only
    // repeat the first.
    ASSERT_GT(workspace->minimumSizeHint().height(), 620);
    EXPECT_TRUE(statusBarIsWhole());
}

TEST_F(WindowFrame, TheWindowKeepsItsFrameAcrossLaunches)
{
    openWorkspace();
    MainWindow* window = application->mainWindow();
    const QRect frame(40, 30, 1040, 690);
    window->setGeometry(frame);
    tandril::testing::pumpFor(std::chrono::milliseconds(50));
    // The geometry actually given is the one to compare with, as the window system may adjust the
    // requested one.
    const QRect placed = window->geometry();
    window->close();
    ASSERT_TRUE(pumpUntil([&] { return !application->mainWindow(); }));

    // The next launch.
    application.reset();
    // A second Application over the same folder and settings stands for the next launch.
    openWorkspace();
    const QRect restored = application->mainWindow()->geometry();
    EXPECT_EQ(restored, placed);
}

TEST_F(WindowFrame, TheOpenPanelIsTitledByItsPurpose)
{
    ASSERT_TRUE(openWorkspace());
    QMenu* file = menuTitled("File");
    ASSERT_TRUE(file);
    ASSERT_TRUE(pumpUntil([&] { return file->actions().front()->isEnabled(); }));
    file->actions().front()->trigger();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        // The panel is searched for among the top-level windows and has to be visible, since an
        // unshown dialog would be listed too.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) panel = dialog;
        }
        return panel != nullptr;
    }));
    // Qt's own default title for a panel that chooses folders.
    EXPECT_NE(panel->windowTitle(), "Find Directory");
    // The title and the accept button share one wording.
    EXPECT_EQ(panel->windowTitle(), panel->labelText(QFileDialog::Accept));
    // Closes the panel without choosing anything.
    panel->reject();
}

namespace {

// Every width a pane takes, in order.
struct WidthRecorder : QObject {
    std::vector<int> widths;
    // The recorder and its pane may end in either order: Qt drops a destroyed event filter by
    // itself.
    explicit WidthRecorder(QWidget* pane) { pane->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A resize event is delivered after the new size is set, so width() is already the new
        // one. The cast holds because the filter is only installed on a widget.
        if (event->type() == QEvent::Resize) widths.push_back(static_cast<QWidget*>(watched)->width());
        // Passes the base result on, so the pane still receives its events.
        return QObject::eventFilter(watched, event);
    }
    bool passedBelow(int width) const
    {
        // Zero is left out: it is the shut state, which is reached with and without a slide.
        return std::any_of(widths.begin(), widths.end(), [width](int w) { return w > 0 && w < width; });
    }
};

} // namespace

TEST_F(WindowFrame, TheSidePanesSlideShutAndOpenUnlessMotionIsReduced)
{
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        // Set before the application is rebuilt, so each round starts with its own motion setting.
        qputenv("TANDRIL_REDUCE_MOTION", reduced ? "1" : "");
        application.reset();
        WorkspaceView* workspace = openWorkspace();
        ASSERT_TRUE(workspace);
        QSplitter* panes = workspace->splitter();
        // The outer panes of the splitter: 0 is the sidebar and 2 the inspector. The middle one
        // has no toggle here.
        for (int pane : {0, 2}) {
            QToolButton* toggle =
                pane == 0 ? workspace->toolbar()->sidebarButton() : workspace->toolbar()->inspectorButton();
            const int minimum = panes->widget(pane)->minimumWidth();
            // The width before closing, which opening has to bring back exactly.
            const int open = panes->sizes()[pane];
            ASSERT_GE(open, minimum);
            WidthRecorder closing(panes->widget(pane));
            toggle->click();
            if (reduced) {
                EXPECT_EQ(panes->sizes()[pane], 0) << "at once";
            } else {
                // No events have run since the click, so an animated pane still has its full
                // width.
                EXPECT_EQ(panes->sizes()[pane], open) << "the slide has only begun";
            }
            // Shut, and the pane has its own minimum back.
            auto settled = [&](int width) {
                // Both conditions are needed. A splitter does not hold a pane between zero and its
                // minimum width, so the minimum must give way during the slide and be back once it
                // ends.
                return panes->sizes()[pane] == width && panes->widget(pane)->minimumWidth() == minimum;
            };
            ASSERT_TRUE(pumpUntil([&] { return settled(0); }));
            // Sliding shut passes below the pane's minimum instead of snapping at it.
            EXPECT_EQ(closing.passedBelow(minimum), !reduced);

            // A recorder of its own, so widths from the closing slide do not count for the opening
            // one.
            WidthRecorder opening(panes->widget(pane));
            toggle->click();
            ASSERT_TRUE(pumpUntil([&] { return settled(open); }));
            EXPECT_EQ(opening.passedBelow(minimum), !reduced);
        }
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    qunsetenv("TANDRIL_REDUCE_MOTION");
}
