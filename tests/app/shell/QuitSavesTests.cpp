// Quit with the last changes still on their way to the storage, while another program holds the
// workspace database or the settings file, or the disk is full: the quitting window says it is
// saving and stays live meanwhile; a save that still fails is named, and the user chooses to quit
// anyway or to go back to the window with the changes still in it.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/shell/QuittingWindow.h"
#include "app/ui/AppText.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/commands/CommandLibraryView.h"
#include "app/workspace/commands/WorkspaceDetailView.h"
#include "app/workspace/commands/EditableCommandLibraryRow.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "core/store/WorkspaceStateStore.h"
#include "support/GitTestRepository.h"
#include "support/StorageLockHolder.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;
using tandril::testing::StorageLockHolder;

namespace {

namespace fs = std::filesystem;

struct QuitSaves : tandril::testing::ShellFixture {
    tandril::testing::GitSandbox sandbox;
    tandril::testing::FakeUpdaters updaters;
    std::shared_ptr<WorkspaceStateStore> store;
    std::unique_ptr<Application> application;
    WorkspaceView* view = nullptr;
    std::string mainPath;
    std::string featurePath;
    RepositoryCommand build;

    ~QuitSaves() override
    {
        application.reset();
        // What is still on its way to the storage lands before the folders go.
        finishStorageWrites();
    }

    // The application with its workspace database and settings in `stateFolder`, showing the
    // saved command "Build" of the feature worktree, its commands being edited and the command
    // field holding the keyboard.
    void openEditing(const QString& stateFolder, const std::string& name = "repo")
    {
        UserDefaults::setSettingsFile(QDir(stateFolder).filePath(QStringLiteral("settings.ini")));
        const std::string repository = sandbox.makeRepository(name);
        const std::string feature = sandbox.path("worktrees/" + name + "-feature");
        sandbox.git(repository, {"worktree", "add", "-b", "feature", feature});
        mainPath = fs::canonical(repository).string();
        featurePath = fs::canonical(feature).string();
        store = std::make_shared<WorkspaceStateStore>(QDir(stateFolder).filePath(QStringLiteral("WorkspaceState.json")).toStdString(),
                                                      std::nullopt, nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[made = store](const std::string&) { return made; }});
        application = std::make_unique<Application>(tandril::testing::sandboxApplicationServices(sandbox, updaters));
        application->start();
        application->setReachableByAnotherStart(true);
        view = tandril::testing::shownWorkspace(*application);
        ASSERT_TRUE(view);
        ASSERT_TRUE(tandril::testing::importFolder(*view, repository));
        ASSERT_EQ(view->coordinator().repositories().size(), 1u);
        const Repository imported = view->coordinator().repositories().front();
        build = {Uuid::random(), imported.id, "Build", "make build"};
        // A configured tool: the tools tip (a popup of its own) would take the first click.
        WorkspaceTool editor;
        editor.id = Uuid::random();
        editor.name = "Editor";
        sharedWorkspaceState(store)->withLock([&](std::any& value) {
            auto& state = std::any_cast<WorkspaceDatabaseState&>(value);
            state.repositoryCommands = {build};
            state.tools = {editor};
        });
        sharedWorkspaceSelection(store->legacyFileURL(), std::optional<Uuid>())
            ->set(WorkspaceSelection{imported.id, featurePath});
        CommandLibraryView* shown = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            shown = library();
            return shown && shown->inputs().tasksAreLoaded;
        }, 20s));
        application->mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(application->mainWindow()));
        QTest::mouseClick(shown->commands().modeButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return shown->isShowingEditLayout() && shown->commands().rows().size() == 1; }));
        QLineEdit* field = shown->commands().rows().at(0)->commandField();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_End);
    }
    CommandLibraryView* library() const
    {
        auto* library = view->worktreeDetail()->library();
        return view->currentDetail() == view->worktreeDetail() &&
                       view->worktreeDetail()->currentContent() == WorkspaceDetailView::Content::library &&
                       library->inputs().worktree.path == featurePath
                   ? library
                   : nullptr;
    }
    std::string storedCommand() const
    {
        const auto commands = store->load().repositoryCommands;
        return commands.size() == 1 ? commands.front().command : std::string("(none)");
    }
    std::string commandInMemory() const
    {
        const auto commands = sharedWorkspaceState(store)->get<WorkspaceDatabaseState>().repositoryCommands;
        return commands.size() == 1 ? commands.front().command : std::string("(none)");
    }
    void clickSidebarRow(const std::string& path)
    {
        auto& outline = view->sidebar()->outline();
        const QRect row = outline.visualRect(outline.outlineModel().indexFor(SidebarContentID::worktree(path)));
        ASSERT_TRUE(row.isValid()) << path;
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, row.center());
    }

    // Ctrl+Q typed to the keyboard's widget of the window in front, with the application's event
    // loop running; `meanwhile` runs in the loop. The loop's exit code (99: it never ended).
    int quitWithCtrlQ(const std::function<void()>& beforeQuit, const std::function<void()>& meanwhile)
    {
        QTimer::singleShot(0, [beforeQuit] {
            if (beforeQuit) beforeQuit();
            QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
        });
        if (meanwhile) QTimer::singleShot(0, meanwhile);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(120s);
        return QApplication::exec();
    }

    // The quitting window once it is in front saying `headline`; null when it never is.
    QuittingWindow* quittingWindowSaying(const char* headline, std::chrono::milliseconds limit = 20s)
    {
        QuittingWindow* quitting = nullptr;
        pumpUntil([&] {
            quitting = application->quittingWindow();
            return quitting && quitting->isVisible() && QApplication::activeWindow() == quitting &&
                   quitting->headlineLabel()->text() == appText(headline);
        }, limit);
        return quitting && quitting->isVisible() && quitting->headlineLabel()->text() == appText(headline) ? quitting
                                                                                                           : nullptr;
    }
};

} // namespace

// Another program holds the database's write lock while the last key's save waits for it. Quit
// shows that it is saving, and the window answers meanwhile. When the lock is let go, the edit is
// saved and Tandril ends; when it is held past the database's wait, the window names what was not
// saved, and going back shows the main window again with the edit, which the next Quit saves.
TEST_F(QuitSaves, QuitWaitsLiveForTheDatabaseAndKeepsTheEditWhenItCannotBeSaved)
{
    struct Case {
        const char* name;
        bool heldPastTheWait;
    };
    for (const Case& c : {Case{"let go while quitting waits", false}, Case{"held past the wait", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir state;
        ASSERT_NO_FATAL_FAILURE(openEditing(state.path(), c.heldPastTheWait ? "held" : "freed"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" -j"));
        ASSERT_TRUE(pumpUntil([&] { return storedCommand() == "make build -j"; }));

        StorageLockHolder holder(QStringLiteral("hold-database"), QString::fromStdString(store->databaseFileURL()));
        ASSERT_TRUE(holder.isHolding());
        bool wentBack = false;
        const int code = quitWithCtrlQ([] { QTest::keyClick(QApplication::focusWidget(), '8'); }, [&] {
            QuittingWindow* quitting = quittingWindowSaying("quittingSavingMessage");
            ASSERT_TRUE(quitting) << "nothing on screen while the save waits";
            EXPECT_FALSE(application->mainWindow());
            // It answers: Escape is taken, and leaves it waiting.
            QTest::keyClick(quitting, Qt::Key_Escape);
            EXPECT_EQ(application->quittingWindow(), quitting);
            if (!c.heldPastTheWait) {
                holder.letGo();
                return;
            }
            quitting = quittingWindowSaying("quittingUnsavedMessage", 60s);
            ASSERT_TRUE(quitting) << "the failed save was not named";
            EXPECT_TRUE(quitting->waitingForLabel()->text().contains(appText("quitUnsavedWorkspace")))
                << quitting->waitingForLabel()->text().toStdString();
            ASSERT_TRUE(quitting->goBackButton()->isVisible());
            EXPECT_TRUE(quitting->quitAnywayButton()->isVisible());
            QTest::mouseClick(quitting->goBackButton(), Qt::LeftButton);
            ASSERT_TRUE(pumpUntil([&] { return application->mainWindow() && application->mainWindow()->isVisible(); }))
                << "no way back to the window";
            wentBack = true;
            EXPECT_FALSE(application->isQuitting());
            EXPECT_EQ(commandInMemory(), "make build -j8");
            // Once the lock is free, the next Quit saves it.
            holder.letGo();
            application->mainWindow()->activateWindow();
            ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == application->mainWindow(); }));
            QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : application->mainWindow();
            QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(wentBack, c.heldPastTheWait);
        EXPECT_EQ(storedCommand(), "make build -j8") << "the edit was lost";
        application.reset();
        SharedValue::resetAll();
    }
}

// Another program holds the settings' lock while the new selection is on its way: Quit shows that
// it is saving, then names the selection (and the window's layout, saved the same way), and Quit
// Anyway ends Tandril without the new selection, told.
TEST_F(QuitSaves, QuitWaitsLiveForTheSettingsLockAndNamesWhatWasNotSaved)
{
    ASSERT_NO_FATAL_FAILURE(openEditing(folder.path()));
    StorageLockHolder holder(QStringLiteral("hold-lock"), folder.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(holder.isHolding());
    const int code = quitWithCtrlQ([&] { clickSidebarRow(mainPath); }, [&] {
        ASSERT_TRUE(quittingWindowSaying("quittingSavingMessage")) << "nothing on screen while the save waits";
        QuittingWindow* quitting = quittingWindowSaying("quittingUnsavedMessage", 60s);
        ASSERT_TRUE(quitting) << "the failed save was not named";
        const QString named = quitting->waitingForLabel()->text();
        EXPECT_TRUE(named.contains(appText("quitUnsavedSelection"))) << named.toStdString();
        EXPECT_TRUE(named.contains(appText("settingsLockedError"))) << named.toStdString();
        QTest::mouseClick(quitting->quitAnywayButton(), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(holder.isHolding()) << "the other program's lock was taken from it";
    holder.letGo();
    const QString selection =
        QSettings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
            .value(workspaceSelectionDefaultsKey(store->legacyFileURL()))
            .toString();
    EXPECT_FALSE(selection.contains(QString::fromStdString(mainPath + "\""))) << selection.toStdString();
}

// The workspace's files on a file system that is full: Quit ends only once the user has read what
// could not be saved (the edit and the selection) and chosen to quit anyway.
TEST_F(QuitSaves, QuitOnAFullDiskNamesWhatWasNotSaved)
{
    QTemporaryDir mountPoint;
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=8m") != 0) {
        GTEST_SKIP() << "no small file system can be made here: " << std::strerror(errno);
    }
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    ASSERT_NO_FATAL_FAILURE(openEditing(mountPoint.path()));
    finishStorageWrites();
    {
        // Everything that is left of it.
        std::FILE* filler = std::fopen(QFile::encodeName(mountPoint.filePath(QStringLiteral("filler"))).constData(), "wb");
        ASSERT_TRUE(filler);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const int code = quitWithCtrlQ(
        [&] {
            QTest::keyClicks(QApplication::focusWidget(), QString(2000, QLatin1Char('z')));
            clickSidebarRow(mainPath);
        },
        [&] {
            QuittingWindow* quitting = quittingWindowSaying("quittingUnsavedMessage", 60s);
            ASSERT_TRUE(quitting) << "Quit lost the changes without a word";
            const QString named = quitting->waitingForLabel()->text();
            EXPECT_TRUE(named.contains(appText("quitUnsavedWorkspace"))) << named.toStdString();
            EXPECT_TRUE(named.contains(appText("quitUnsavedSelection"))) << named.toStdString();
            // No other program is to blame.
            EXPECT_FALSE(named.contains(appText("settingsLockedError"))) << named.toStdString();
            QTest::mouseClick(quitting->quitAnywayButton(), Qt::LeftButton);
        });
    EXPECT_EQ(code, 0);
}
