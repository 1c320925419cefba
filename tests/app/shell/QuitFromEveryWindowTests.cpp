// Ctrl+Q typed into whichever window has the keyboard (a sheet, an alert, Settings, About)
// quits through the one quit path, and the work a sheet had under way ends as it must: a
// creation or setup is cancelled, a worktree that git is removing is removed whole.

#include "app/Application.h"
#include "app/platform/DockTile.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/shell/BundleInfo.h"
#include "app/shell/QuittingWindow.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TandrilCommands.h"
#include "app/shell/TandrilProgram.h"
#include "app/ui/AppText.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/PathForm.h"
#include "core/WorkspaceSelection.h"
#include "core/store/WorkspaceStateStore.h"
#include "secrets/Configuration.h"
#include "platform/Subprocess.h"
#include "support/DesktopSession.h"
#include "support/GitTestRepository.h"
#include "support/PrivateSessionBus.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

namespace fs = std::filesystem;

bool processIsGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// A git hook of `repository` (its common folder) that waits, once git has begun running it,
// until the test lets it go on: git is then in the middle of what it does. `when` is the shell
// condition under which it waits.
struct HeldGit {
    std::string begun;
    std::string release;

    HeldGit(const std::string& gitFolder, const std::string& hook, const std::string& when)
        : begun(gitFolder + "/" + hook + ".begun"), release(gitFolder + "/" + hook + ".release")
    {
        fs::create_directories(gitFolder + "/hooks");
        const std::string script = gitFolder + "/hooks/" + hook;
        std::ofstream(script) << "#!/bin/sh\n"
                              << "if " << when << "; then\n"
                              << "  echo $$ > '" << begun << "'\n"
                              << "  n=0; while [ ! -e '" << release << "' ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n+1)); done\n"
                              << "fi\n"
                              << "exit 0\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    ~HeldGit() { letGo(); }
    bool hasBegun() const { return fs::exists(begun); }
    // The hook's process, which git waits for, while it holds git.
    pid_t hook() const
    {
        pid_t pid = 0;
        std::ifstream(begun) >> pid;
        return pid;
    }
    void letGo() const { std::ofstream(release) << ""; }
};

struct QuitEverywhere : tandril::testing::ShellFixture {
    tandril::testing::GitSandbox sandbox;
    tandril::testing::FakeUpdaters updaters;
    std::shared_ptr<WorkspaceStateStore> store;
    std::unique_ptr<Application> application;
    WorkspaceView* view = nullptr;
    // What the Help items reach.
    TandrilCommands::Hooks hooks;

    // The application over the sandbox's git, with its workspace open.
    WorkspaceView* openWorkspace()
    {
        Application::Services services = tandril::testing::sandboxApplicationServices(sandbox, updaters);
        services.commandHooks = [this] { return hooks; };
        application.reset();
        store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[made = store](const std::string&) { return made; }});
        application = std::make_unique<Application>(std::move(services));
        application->start();
        application->setReachableByAnotherStart(true);
        view = tandril::testing::shownWorkspace(*application);
        return view;
    }
    Repository import(const std::string& folder)
    {
        EXPECT_TRUE(tandril::testing::importFolder(*view, folder));
        for (const auto& repository : view->coordinator().repositories()) {
            if (repository.location.projectRootPath == folder || lastPathComponent(repository.location.projectRootPath) ==
                                                                     lastPathComponent(folder)) {
                return repository;
            }
        }
        ADD_FAILURE() << "not imported: " << folder;
        return view->coordinator().repositories().front();
    }
    NewWorktreeSheet* presentSheet(const Repository& repository)
    {
        view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
        EXPECT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
        return view->newWorktreeSheet();
    }
    // Types a branch name into the sheet and presses Create.
    void create(NewWorktreeSheet* sheet, const QString& branch)
    {
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == sheet && QApplication::focusWidget(); }));
        QTest::keyClicks(QApplication::focusWidget(), branch);
        ASSERT_TRUE(pumpUntil([&] { return sheet->createButton()->isEnabled(); }));
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    }

    // Ctrl+Q to the keyboard's widget in `window`, once it is in front, with the application's
    // event loop running: true when quitting ended the loop.
    bool ctrlQQuits(QWidget* window, const std::function<void()>& meanwhile = {})
    {
        if (!pumpUntil([&] { return QApplication::activeWindow() == window; })) {
            ADD_FAILURE() << "not in front: " << window->metaObject()->className();
            return false;
        }
        QTimer::singleShot(0, [window] {
            QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
        });
        if (meanwhile) QTimer::singleShot(0, meanwhile);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(30s);
        return QApplication::exec() == 0;
    }

    // A repository with two pushed linked worktrees, "<name>-first" and "<name>-second", whose
    // cleanup (branches included) is under way: git is held in the middle of the first removal,
    // its folder gone and its branch being deleted. The cleanup sheet is in front.
    struct HeldCleanup {
        std::string folder;
        std::vector<std::string> worktrees;
        std::unique_ptr<HeldGit> git;
        RepositoryCleanupSheet* sheet = nullptr;
    };
    void startHeldCleanup(const std::string& name, HeldCleanup& cleanup)
    {
        cleanup.folder = sandbox.makeRepository(name);
        sandbox.addOrigin(cleanup.folder, name + "-origin.git");
        for (const char* branch : {"first", "second"}) {
            const std::string path = sandbox.path(name + "-" + branch);
            sandbox.git(cleanup.folder, {"worktree", "add", "-b", branch, path});
            sandbox.git(path, {"push", "-u", "origin", branch});
            cleanup.worktrees.push_back(path);
        }
        cleanup.git = std::make_unique<HeldGit>(cleanup.folder + "/.git", "reference-transaction",
                                                "[ \"$1\" = committed ] && grep -q ' 0\\{40\\} refs/heads/first$'");
        openWorkspace();
        const Repository repository = import(cleanup.folder);
        sharedWorkspaceSelection(store->legacyFileURL(), std::optional<Uuid>())->set(WorkspaceSelection{repository.id, std::nullopt});
        RepositoryDetailView* page = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            page = view->repositoryDetail();
            return page && page->isVisible() && page->tableModel()->rowCount() == 3;
        }, 20s));
        // Both linked worktrees ticked (once their health allows it), then Remove.
        ASSERT_TRUE(pumpUntil([&] {
            int ticked = 0;
            for (int row = 0; row < page->tableModel()->rowCount(); ++row) {
                QStandardItem* check = page->tableModel()->item(row, RepositoryDetailView::checkColumn);
                if (!check || !check->isCheckable() || !check->isEnabled()) continue;
                if (check->checkState() != Qt::Checked) check->setCheckState(Qt::Checked);
                ++ticked;
            }
            return ticked == 2 && page->removeButton()->isEnabled();
        }, 20s));
        QTest::mouseClick(page->removeButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return page->cleanupSheet() && page->cleanupSheet()->isVisible(); }));
        RepositoryCleanupSheet* sheet = page->cleanupSheet();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == sheet; }));
        QTest::mouseClick(sheet->deleteBranchesBox(), Qt::LeftButton, {}, QPoint(8, sheet->deleteBranchesBox()->height() / 2));
        ASSERT_TRUE(sheet->deleteBranchesBox()->isChecked());
        QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return cleanup.git->hasBegun(); }, 20s));
        cleanup.sheet = sheet;
    }

    std::string brakelProject(const std::string& name, const std::string& command)
    {
        const std::string configuration =
            R"({"bootstrap": {"commands": [{"program": "/bin/sh", "args": ["-c", ")" + command + R"("]}]}})";
        return sandbox.makeBrakelProject(name, configuration.c_str());
    }
};

} // namespace

TEST_F(QuitEverywhere, CtrlQInTheNewWorktreeSheetQuitsInEveryPhase)
{
    // Each phase's setup writes its process id, then lasts (or not).
    {
        SCOPED_TRACE("the form");
        openWorkspace();
        auto* sheet = presentSheet(import(brakelProject("form", "exit 0")));
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(ctrlQQuits(sheet));
        EXPECT_FALSE(application->mainWindow());
    }
    {
        SCOPED_TRACE("git creating the worktree");
        const std::string pidFile = sandbox.path("creating.pid");
        const std::string project = brakelProject("creating", "echo $$ > " + pidFile + "; exec sleep 60");
        // Held once the new worktree's files are checked out.
        HeldGit git(project + "/creating.git", "post-checkout", "true");
        openWorkspace();
        auto* sheet = presentSheet(import(project));
        ASSERT_TRUE(sheet);
        create(sheet, QStringLiteral("held"));
        ASSERT_TRUE(pumpUntil([&] { return git.hasBegun() && sheet->model()->isCreatingGitWorktree(); }, 20s));
        EXPECT_TRUE(ctrlQQuits(sheet));
        // git finishes what it began; the cancelled creation starts no setup.
        git.letGo();
        auto listed = [&] { return sandbox.git(project + "/creating.git", {"worktree", "list"}); };
        EXPECT_TRUE(pumpUntil([&] {
            const std::string lines = listed();
            return std::count(lines.begin(), lines.end(), '\n') == 2;
        }, 20s)) << listed();
        tandril::testing::pumpFor(500ms);
        EXPECT_FALSE(fs::exists(pidFile)) << "the setup ran after quitting";
    }
    {
        SCOPED_TRACE("the setup running");
        const std::string pidFile = sandbox.path("running.pid");
        openWorkspace();
        auto* sheet = presentSheet(import(brakelProject("running", "echo $$ > " + pidFile + "; exec sleep 60")));
        ASSERT_TRUE(sheet);
        create(sheet, QStringLiteral("busy"));
        ASSERT_TRUE(pumpUntil([&] { return sheet->model()->isRunningSetup() && std::ifstream(pidFile).peek() != EOF; }, 20s));
        pid_t setup = 0;
        std::ifstream(pidFile) >> setup;
        ASSERT_GT(setup, 0);
        EXPECT_TRUE(ctrlQQuits(sheet));
        EXPECT_TRUE(pumpUntil([&] { return processIsGone(setup); }, 15s)) << "the setup's process is still running";
        if (!processIsGone(setup)) ::kill(setup, SIGKILL);
    }
    {
        SCOPED_TRACE("the summary");
        openWorkspace();
        auto* sheet = presentSheet(import(brakelProject("done", "exit 0")));
        ASSERT_TRUE(sheet);
        create(sheet, QStringLiteral("done"));
        ASSERT_TRUE(pumpUntil([&] { return sheet->model()->phase() == NewWorktreeModel::Phase::summary; }, 20s));
        EXPECT_TRUE(ctrlQQuits(sheet));
    }
}

TEST_F(QuitEverywhere, CtrlQInAnAlertOrAWindowOfItsOwnQuits)
{
    struct Case {
        const char* name;
        std::function<QWidget*(QuitEverywhere&, const Repository&)> open;
    };
    const Case cases[] = {
        {"the repository removal alert",
         [](QuitEverywhere& test, const Repository& repository) -> QWidget* {
             test.view->coordinator().requestRepositoryRemoval(repository);
             pumpUntil([&] { return test.view->presentedDialog() && test.view->presentedDialog()->isVisible(); });
             return test.view->presentedDialog();
         }},
        {"the worktree deletion alert",
         [](QuitEverywhere& test, const Repository& repository) -> QWidget* {
             std::optional<WorktreeSnapshot> linked;
             pumpUntil([&] {
                 const auto& all = test.view->model().worktreesByRepositoryID();
                 if (auto found = all.find(repository.id); found != all.end()) {
                     for (const auto& worktree : found->second) {
                         if (!worktree.isPrimary()) linked = worktree;
                     }
                 }
                 return linked.has_value();
             });
             if (!linked) return nullptr;
             test.view->coordinator().requestWorktreeDeletion(*linked, repository);
             pumpUntil([&] { return test.view->deletionAlert() && test.view->deletionAlert()->isVisible(); });
             return test.view->deletionAlert();
         }},
        {"Settings",
         [](QuitEverywhere& test, const Repository&) -> QWidget* {
             test.application->showSettings();
             return test.application->settingsWindow();
         }},
        {"About",
         [](QuitEverywhere& test, const Repository&) -> QWidget* {
             test.application->showAbout();
             return test.application->aboutWindow();
         }},
    };
    const std::string folder = sandbox.makeRepository("alerts");
    sandbox.git(folder, {"worktree", "add", "-b", "side", sandbox.path("alerts-side")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWorkspace();
        const Repository repository = import(folder);
        QWidget* window = c.open(*this, repository);
        ASSERT_TRUE(window);
        EXPECT_TRUE(ctrlQQuits(window));
        EXPECT_FALSE(application->mainWindow());
    }
}

TEST_F(QuitEverywhere, QuittingInTheMiddleOfACleanupRemovesTheWorktreeUnderWayWholeAndStops)
{
    HeldCleanup cleanup;
    ASSERT_NO_FATAL_FAILURE(startHeldCleanup("tidy", cleanup));
    const std::string& folder = cleanup.folder;
    const std::vector<std::string>& worktrees = cleanup.worktrees;
    const HeldGit& git = *cleanup.git;
    RepositoryCleanupSheet* sheet = cleanup.sheet;

    // Quitting while git removes the first: the event loop goes on until git has finished.
    bool letGoBeforeTheEnd = false;
    QObject watching;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &watching,
                     [&] { letGoBeforeTheEnd = fs::exists(git.release); });
    EXPECT_TRUE(ctrlQQuits(sheet, [&] { QTimer::singleShot(300ms, [&] { git.letGo(); }); }));
    EXPECT_TRUE(letGoBeforeTheEnd) << "quitting did not wait for the removal under way";
    // The first is gone with its branch and the branch's settings; the second is as it was.
    const std::string listed = sandbox.git(folder, {"worktree", "list"});
    const std::string branches = sandbox.git(folder, {"branch", "--list"});
    EXPECT_FALSE(fs::exists(worktrees[0]));
    EXPECT_EQ(listed.find(worktrees[0]), std::string::npos) << listed;
    EXPECT_EQ(branches.find("first"), std::string::npos) << "the first is half removed: " << branches;
    EXPECT_FALSE(sandbox.gitSucceeds(folder, {"config", "--get", "branch.first.remote"}));
    EXPECT_TRUE(fs::exists(worktrees[1] + "/README")) << "the second was touched";
    EXPECT_NE(listed.find(worktrees[1]), std::string::npos) << listed;
    EXPECT_NE(branches.find("second"), std::string::npos) << branches;
}

// Quit with a git that hangs in the middle of a removal: a window says what quitting waits for
// and stays up; the quitting Tandril opens no window for a second start, which waits and runs
// once the first has gone. The first ends when git does, or at once when the user says so after
// a while; git is not stopped then and finishes on its own.
TEST_F(QuitEverywhere, QuittingWhileGitHangsSaysWhatItWaitsForAndASecondStartRunsOnceItHasGone)
{
    tandril::testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const QString serviceName = BundleInfo::main().identifier;
    ASSERT_FALSE(serviceName.isEmpty());
    struct Case {
        const char* name;
        bool quitNow;
    };
    for (const Case& c : {Case{"git finishes", false}, Case{"the user quits at once", true}}) {
        SCOPED_TRACE(c.name);
        const std::string name = c.quitNow ? "now" : "waits";
        HeldCleanup cleanup;
        ASSERT_NO_FATAL_FAILURE(startHeldCleanup(name, cleanup));
        const QString connectionName = QStringLiteral("tandril-quitting-") + QString::fromStdString(name);
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address), connectionName);
        ASSERT_TRUE(connection.isConnected());
        auto instance = std::make_unique<SingleInstance>(serviceName, connection);
        ASSERT_EQ(instance->handOverToRunningInstance(), SingleInstance::Start::here);
        serveOtherStarts(*instance, *application);
        int asked = 0;
        QObject::connect(instance.get(), &SingleInstance::showRequested, [&asked] { ++asked; });

        // A second start: the real program, on the same bus.
        QTemporaryDir home;
        SubprocessRequest request = bus.start(TANDRIL_EXECUTABLE, home.path().toStdString());
        std::unique_ptr<tandril::testing::DesktopSession::Program> second;

        const bool quit = ctrlQQuits(cleanup.sheet, [&] {
            QuittingWindow* quitting = nullptr;
            ASSERT_TRUE(pumpUntil([&] {
                quitting = application->quittingWindow();
                return quitting && quitting->isVisible() && QApplication::activeWindow() == quitting;
            })) << "nothing on screen while quitting waits";
            EXPECT_FALSE(application->mainWindow());
            EXPECT_TRUE(quitting->waitingForLabel()->text().contains(QString::fromStdString(name + "-first")))
                << quitting->waitingForLabel()->text().toStdString();
            EXPECT_FALSE(quitting->quitNowButton()->isVisible()) << "offered before the wait lasted";
            // Neither Escape nor the close button ends the wait.
            QTest::keyClick(quitting, Qt::Key_Escape);
            quitting->close();
            EXPECT_TRUE(application->quittingWindow() && quitting->isVisible());

            second = std::make_unique<tandril::testing::DesktopSession::Program>(request);
            ASSERT_TRUE(pumpUntil([&] { return asked == 1; }, 20s)) << "the second start never asked";
            tandril::testing::pumpFor(300ms);
            EXPECT_FALSE(application->mainWindow()) << "the quitting Tandril opened a window";
            EXPECT_EQ(QApplication::activeWindow(), quitting);
            EXPECT_FALSE(second->hasEnded()) << "the second start did not wait";

            if (!c.quitNow) {
                cleanup.git->letGo();
                return;
            }
            ASSERT_TRUE(pumpUntil([&] { return quitting->quitNowButton()->isVisible(); }, 20s));
            QTest::mouseClick(quitting->quitNowButton(), Qt::LeftButton);
        });
        EXPECT_TRUE(quit);
        EXPECT_EQ(application->leftWorkUnderWay(), c.quitNow);
        if (c.quitNow) {
            // Quit at once: git is still in the middle, not stopped.
            EXPECT_FALSE(fs::exists(cleanup.git->release));
            EXPECT_EQ(::kill(cleanup.git->hook(), 0), 0) << "git was stopped";
        }
        // The first's name goes with its process; the second, waiting, takes it and runs.
        instance.reset();
        ASSERT_TRUE(second);
        EXPECT_TRUE(pumpUntil([&] {
            const auto owner = connection.interface()->servicePid(serviceName);
            return owner.isValid() && owner.value() != static_cast<uint>(::getpid());
        }, 30s)) << "the second start did not run";
        EXPECT_FALSE(second->hasEnded());

        // git finishes what it began on its own: the first worktree and its branch are gone.
        cleanup.git->letGo();
        EXPECT_TRUE(pumpUntil([&] { return sandbox.git(cleanup.folder, {"branch", "--list", "first"}).empty(); }, 20s))
            << sandbox.git(cleanup.folder, {"branch", "--list"});
        EXPECT_FALSE(fs::exists(cleanup.worktrees[0]));
        EXPECT_TRUE(fs::exists(cleanup.worktrees[1] + "/README")) << "the second worktree was touched";
        // Here the removal's last step (the branch's settings) still follows in this process;
        // nothing of it may outlive the test.
        EXPECT_TRUE(pumpUntil([&] { return !sandbox.gitSucceeds(cleanup.folder, {"config", "--get", "branch.first.remote"}); }, 20s));
        tandril::testing::pumpFor(100ms);
        second.reset();
        application.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }
}

// The main window closed while git removes a worktree for it: the removal goes on, and a later
// Quit (from the tray, where the window is not) waits for it and says so all the same.
TEST_F(QuitEverywhere, QuittingAfterTheWindowClosedMidCleanupWaitsForTheRemovalAndSaysSo)
{
    HeldCleanup cleanup;
    ASSERT_NO_FATAL_FAILURE(startHeldCleanup("closed", cleanup));
    application->mainWindow()->close();
    ASSERT_TRUE(pumpUntil([&] { return !application->mainWindow(); })) << "the window stayed";
    ASSERT_FALSE(fs::exists(cleanup.git->release));

    QMenu* tray = application->dockTile()->trayMenu();
    ASSERT_TRUE(tray);
    bool letGoBeforeTheEnd = false;
    QObject watching;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &watching,
                     [&] { letGoBeforeTheEnd = fs::exists(cleanup.git->release); });
    QTimer::singleShot(0, [&] {
        tray->popup(QPoint(40, 40));
        ASSERT_TRUE(pumpUntil([&] { return tray->isVisible(); }));
        tray->setActiveAction(tray->actions().last());
        QTest::keyClick(tray, Qt::Key_Return);
        EXPECT_TRUE(pumpUntil([&] {
            QuittingWindow* quitting = application->quittingWindow();
            return quitting && quitting->isVisible() &&
                   quitting->waitingForLabel()->text().contains(QStringLiteral("closed-first"));
        })) << "nothing said what quitting waits for";
        cleanup.git->letGo();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(30s);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(letGoBeforeTheEnd) << "quitting did not wait for the removal under way";
    EXPECT_TRUE(sandbox.git(cleanup.folder, {"branch", "--list", "first"}).empty());
}

// Quit cuts a cleanup of two chosen worktrees short while git removes the first: the quitting
// window says that the other one is kept. While quitting, F1 there opens the help book, and no
// other key of the application's (Settings, About, Quit, Escape) opens or ends anything.
TEST_F(QuitEverywhere, QuittingMidCleanupSaysWhatItKeepsAndAnswersOnlyItsOwnKeys)
{
    int helpBookOpened = 0;
    hooks.showHelpBook = [&helpBookOpened] { ++helpBookOpened; };
    HeldCleanup cleanup;
    ASSERT_NO_FATAL_FAILURE(startHeldCleanup("kept", cleanup));
    const bool quit = ctrlQQuits(cleanup.sheet, [&] {
        QuittingWindow* quitting = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            quitting = application->quittingWindow();
            return quitting && quitting->isVisible() && QApplication::activeWindow() == quitting;
        })) << "nothing on screen while quitting waits";
        const QString said = quitting->waitingForLabel()->text();
        EXPECT_TRUE(said.contains(QStringLiteral("kept-first"))) << said.toStdString();
        EXPECT_TRUE(said.contains(appText("quitKeepsChosenWorktrees", {LocalizedArgument(std::int64_t{1})})))
            << "the kept worktree went unmentioned: " << said.toStdString();

        const auto keyboard = [&] { return QApplication::focusWidget() ? QApplication::focusWidget() : quitting; };
        for (const QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_Comma),
                                          QKeyCombination(Qt::ControlModifier, Qt::Key_Q), QKeyCombination(Qt::Key_Escape),
                                          QKeyCombination(Qt::ControlModifier, Qt::Key_W), QKeyCombination(Qt::Key_Return)}) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            QTest::keyClick(keyboard(), key.key(), key.keyboardModifiers());
            tandril::testing::pumpFor(100ms);
            EXPECT_FALSE(application->settingsWindow());
            EXPECT_FALSE(application->aboutWindow());
            EXPECT_FALSE(application->mainWindow());
            EXPECT_EQ(application->quittingWindow(), quitting);
            EXPECT_TRUE(quitting->isVisible());
            EXPECT_EQ(QApplication::activeWindow(), quitting);
            EXPECT_EQ(helpBookOpened, 0);
        }
        QTest::keyClick(keyboard(), Qt::Key_F1);
        EXPECT_TRUE(pumpUntil([&] { return helpBookOpened == 1; })) << "F1 did not open the help book";
        EXPECT_TRUE(application->isQuitting());
        cleanup.git->letGo();
    });
    EXPECT_TRUE(quit);
    // The second, chosen, is kept as it was.
    EXPECT_TRUE(fs::exists(cleanup.worktrees[1] + "/README"));
}
