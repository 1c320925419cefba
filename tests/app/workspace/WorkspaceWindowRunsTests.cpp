// Runs driven as a user drives them, in the real window over real repositories: real clicks on
// the sidebar and the run cards, real typing while a real command streams its output, and the
// Jobs menu picked with the pointer.

#include "KeysToTheFront.h"
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/dock/DockJobStatusController.h"
#include "app/dock/DockMenu.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <random>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// A window whose Dock controller runs commands for real, through /bin/sh in the process's own
// environment (no login shell is started).
struct WorkspaceWindowRuns : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    std::string feature = sandbox.path("worktrees/feature");
    std::string mainPath;
    std::string featurePath;
    Repository repository;
    QTemporaryDir dockFolder;
    DockJobStatusController dock{scheduler, DockJobRenderer::testValue(), CommandRunModel::liveLaunch(),
                                 std::make_shared<QSettings>(dockFolder.filePath("dock.ini"), QSettings::IniFormat)};

    WorkspaceWindowRuns()
    {
        sandbox.git(main, {"worktree", "add", "-b", "feature", feature});
        mainPath = std::filesystem::canonical(main).string();
        featurePath = std::filesystem::canonical(feature).string();
        repository = resolved(main);
        values.storeRepositories({repository});
        values.preferences->withLock([](std::any& value) {
            auto& settings = std::any_cast<WorkspacePreferences&>(value).terminalSettings;
            settings.loadsLoginShellEnvironment = false;
            settings.shellPath = "/bin/sh";
        });
        // A configured tool: the tools tip (a popup of its own) would take the first click.
        WorkspaceTool editor;
        editor.id = Uuid::random();
        editor.name = "Editor";
        values.state->withLock([&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).tools = {editor}; });
    }
    ~WorkspaceWindowRuns() override
    {
        dock.commandRunner().stopAll();
        pumpUntil([&] { return dock.commandRunner().runningWorktreeIDs().empty(); });
    }

    std::unique_ptr<WorkspaceView> makeWindow()
    {
        auto environment = values.environment(services());
        auto view = std::make_unique<WorkspaceView>(std::move(environment), ShellServices{updates, tips, commandActions, &dock});
        view->resize(1200, 700);
        view->show();
        return view;
    }

    // A window with the repository's `commands`, once it shows the library of the worktree at
    // `path`.
    std::unique_ptr<WorkspaceView> openWindow(const std::vector<RepositoryCommand>& commands, const std::string& path)
    {
        values.state->withLock(
            [&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).repositoryCommands = commands; });
        values.select(repository.id, path);
        auto view = makeWindow();
        EXPECT_TRUE(waitForLoad(*view));
        EXPECT_TRUE(pumpUntil([&] { return libraryOf(*view, path) && libraryOf(*view, path)->inputs().tasksAreLoaded; }));
        return view;
    }
    RepositoryCommand command(const std::string& name, const std::string& text) const
    {
        return {Uuid::random(), repository.id, name, text};
    }
    // Starts a run as the detail pane does, outside the test's user events.
    void start(const RepositoryCommand& saved, const std::string& path)
    {
        dock.commandRunner().start(RunnableCommand(saved), repository, WorktreeSnapshot(path, "feature", std::nullopt, {}, false),
                                   values.currentPreferences().terminalSettings);
    }
    RepositoryCommand storedCommand(const Uuid& id) const
    {
        for (const auto& command : values.state->get<WorkspaceDatabaseState>().repositoryCommands) {
            if (command.id == id) return command;
        }
        return {};
    }
    // The library while the detail pane shows it for `path`.
    static CommandLibraryView* libraryOf(WorkspaceView& view, const std::string& path)
    {
        auto* library = view.worktreeDetail()->library();
        return view.currentDetail() == view.worktreeDetail() &&
                       view.worktreeDetail()->currentContent() == WorkspaceDetailView::Content::library &&
                       library->inputs().worktree.path == path
                   ? library
                   : nullptr;
    }
    static void clickRow(WorkspaceView& view, const std::string& path)
    {
        auto& outline = view.sidebar()->outline();
        const QRect row = outline.visualRect(outline.outlineModel().indexFor(SidebarContentID::worktree(path)));
        ASSERT_TRUE(row.isValid()) << path;
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, row.center());
    }
    const CommandRunSnapshot* run(const RunnableCommand::ID& id, const std::string& path)
    {
        const auto& runs = dock.commandRunner().runs();
        const auto found = runs.find({id, path});
        return found == runs.end() ? nullptr : &found->second;
    }
    bool hasEnded(const RunnableCommand::ID& id, const std::string& path)
    {
        const auto* found = run(id, path);
        return found && std::holds_alternative<CommandRunSnapshot::Finished>(found->state);
    }
};

// The card's Run button hands the run model what the click's handler captured; the model's first
// change used to make the pane rebuild that handler while it still ran, so the run copied its
// worktree and repository from freed memory (both for saved commands and for tasks).
TEST_F(WorkspaceWindowRuns, RunButtonsStartTheirCommandInTheWorktreeClickedInTheSidebar)
{
    const auto where = command("Where", "pwd");
    sandbox.write(feature + "/Makefile", "hello:\n\t@echo hello from $$(pwd)\n");
    auto view = openWindow({where}, mainPath);

    clickRow(*view, featurePath);
    const DiscoveredTask::ID hello{TaskRunner::make, "hello"};
    ASSERT_TRUE(pumpUntil([&] {
        auto* library = libraryOf(*view, featurePath);
        return library && library->inputs().tasksAreLoaded && library->tasksSection()->card(hello) &&
               library->commands().card(where.id);
    }));
    auto* library = libraryOf(*view, featurePath);

    const auto whereID = RunnableCommand(where).id;
    QTest::mouseClick(library->commands().card(where.id)->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return hasEnded(whereID, featurePath); }));
    EXPECT_EQ(run(whereID, featurePath)->output, "$ pwd\n" + featurePath);
    EXPECT_EQ(run(whereID, featurePath)->repositoryID, repository.id);
    EXPECT_FALSE(run(whereID, featurePath)->hasFailed());

    const auto helloID = RunnableCommand::ID::discoveredTask(hello);
    QTest::mouseClick(library->tasksSection()->card(hello)->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return hasEnded(helloID, featurePath); }));
    // (A make run from within make names the folder it enters as well.)
    const auto lines = QString::fromStdString(run(helloID, featurePath)->output).split('\n');
    EXPECT_EQ(lines.first(), "$ make hello");
    EXPECT_TRUE(lines.contains(QString::fromStdString("hello from " + featurePath))) << lines.join('|').toStdString();
    EXPECT_EQ(run(helloID, featurePath)->commandName, "hello");
    // The cards follow: both show their finished runs.
    ASSERT_TRUE(pumpUntil([&] {
        return library->commands().card(where.id)->statusLabel()->text().startsWith("Succeeded") &&
               library->tasksSection()->card(hello)->statusLabel()->text().startsWith("Succeeded");
    }));
}

// Deleting a saved command that has run prunes its runs first; that change used to rebuild the
// rows while the confirmation's handler still ran, and the command being deleted was freed.
TEST_F(WorkspaceWindowRuns, ConfirmingTheDeletionOfACommandThatHasRun)
{
    const auto greet = command("Greet", "echo hi");
    const auto keep = command("Keep", "true");
    auto view = openWindow({greet, keep}, featurePath);
    auto* library = libraryOf(*view, featurePath);
    ASSERT_TRUE(library);
    const auto greetID = RunnableCommand(greet).id;
    start(greet, featurePath);
    ASSERT_TRUE(pumpUntil([&] { return hasEnded(greetID, featurePath); }));

    QTest::mouseClick(library->commands().modeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() && library->commands().rows().size() == 2; }));
    auto* row = library->commands().rows().at(0);
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(row->confirmation());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row->confirmation()));
    QAbstractButton* remove = nullptr;
    for (auto* button : row->confirmation()->buttons()) {
        if (row->confirmation()->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
    }
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(values.state->get<WorkspaceDatabaseState>().repositoryCommands, std::vector<RepositoryCommand>{keep});
    EXPECT_FALSE(run(greetID, featurePath));
    EXPECT_TRUE(pumpUntil([&] { return library->commands().rows().size() == 1; }));
}

// Every batch of a run's output changes the runs; the pane used to rebuild the library then from
// the window's last inputs, which did not have the latest keystroke yet: the field was set back
// to its old text, its cursor jumped to the end, and the next keys were saved in the wrong place.
TEST_F(WorkspaceWindowRuns, TypingIntoASavedCommandWhileARunStreamsKeepsEveryKeystrokeWhereItWasTyped)
{
    const auto stream = command("Stream", "i=0; while :; do i=$((i+1)); echo \"batch $i\"; seq 1 100; sleep 0.002; done");
    const auto build = command("Build", "make build");
    auto view = openWindow({stream, build}, featurePath);
    auto* library = libraryOf(*view, featurePath);
    ASSERT_TRUE(library);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    QSignalSpy outputs(&dock.commandRunner(), &CommandRunModel::runsChanged);
    QTest::mouseClick(library->commands().card(stream.id)->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return outputs.count() > 5; }));

    QTest::mouseClick(library->commands().modeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() && library->commands().rows().size() == 2; }));
    QLineEdit* field = library->commands().rows().at(1)->commandField();
    ASSERT_EQ(field->text(), "make build");
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    for (int i = 0; i < 5; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);

    // One key at a time, each followed by several batches of output and the window's render.
    const QString typed = QStringLiteral("-k -j4 ");
    for (QChar key : typed) {
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        const auto seen = outputs.count();
        ASSERT_TRUE(pumpUntil([&] { return outputs.count() >= seen + 3 && !view->renderScheduler().isScheduled(); }))
            << field->text().toStdString();
    }
    EXPECT_EQ(field->text().toStdString(), "make -k -j4 build");
    EXPECT_EQ(field->cursorPosition(), 12);
    EXPECT_EQ(storedCommand(build.id).command, "make -k -j4 build");
    EXPECT_EQ(storedCommand(build.id).name, "Build");
    // The field's own history is intact: undo takes the typing back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(field->text().toStdString(), "make -k -j4 build");
    EXPECT_TRUE(QString::fromStdString(run(RunnableCommand(stream).id, featurePath)->output).contains("batch "));
}

// The Jobs menu selects the job's worktree and asks for its console; the request used to reach
// the library while it still showed the other worktree, which dropped it. A request made while
// the commands are being edited ends the editing, so the console shows at once.
TEST_F(WorkspaceWindowRuns, ChoosingAJobOfAnotherWorktreeScrollsItsCardIntoView)
{
    std::vector<RepositoryCommand> commands;
    for (int i = 0; i < 20; ++i) commands.push_back(command("Serve " + std::to_string(i), "sleep 600"));
    const auto& target = commands.back();
    auto view = openWindow(commands, mainPath);
    start(target, featurePath);
    scheduler->advance(DockJobStatusModel::qualificationDelay); // listed once it has lasted a moment
    ASSERT_TRUE(pumpUntil([&] { return !dock.jobs().status().running.empty(); }));
    QMenu* jobs = makeDockJobMenu(dock, QStringLiteral("Jobs"), view.get());
    auto choose = [&](const QString& title) {
        jobs->popup(QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(jobs));
        QAction* item = nullptr;
        for (QAction* action : jobs->actions()) {
            if (action->text() == title) item = action;
        }
        ASSERT_NE(item, nullptr) << title.toStdString();
        QTest::mouseClick(jobs, Qt::LeftButton, {}, jobs->actionGeometry(item).center());
        ASSERT_TRUE(pumpUntil([&] { return !jobs->isVisible(); }));
    };
    auto cardIsInView = [&] {
        auto* library = libraryOf(*view, featurePath);
        if (!library || library->isShowingEditLayout()) return false;
        auto* card = library->commands().card(target.id);
        if (!card || !card->isVisible() || !card->console()->isVisible()) return false;
        QWidget* viewport = library->normalScrollArea()->viewport();
        return viewport->rect().contains(QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()));
    };
    const QString title = QString::fromUtf8("Serve 19 — feature");

    choose(title);
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == featurePath; }));
    EXPECT_TRUE(pumpUntil(cardIsInView)) << "scrolled to "
                                         << view->worktreeDetail()->library()->normalScrollArea()->verticalScrollBar()->value();
    EXPECT_FALSE(dock.consoleToReveal());

    // Back on the other worktree, with the commands being edited.
    clickRow(*view, mainPath);
    ASSERT_TRUE(pumpUntil([&] { return libraryOf(*view, mainPath) != nullptr; }));
    auto* library = libraryOf(*view, mainPath);
    QTest::mouseClick(library->commands().modeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout(); }));
    choose(title);
    EXPECT_TRUE(pumpUntil(cardIsInView)) << "edit layout: " << library->isShowingEditLayout();
    EXPECT_EQ(values.currentSelection().worktreeID, featurePath);
    EXPECT_FALSE(view->activity().isEditingCommands());
    EXPECT_FALSE(dock.consoleToReveal());
}

// A burst of keys into the middle of a saved command, at a fast typist's pace or with no pause
// at all, never waiting for the window to render: the store used to hand back a value read just
// before one of the typed keys was saved, the field took it for a change made elsewhere, lost a
// key and sent the cursor to the end, and the broken text was stored.
TEST_F(WorkspaceWindowRuns, ABurstOfTypingIntoASavedCommandIsStoredExactly)
{
    const auto stream = command("Stream", "i=0; while :; do i=$((i+1)); echo \"batch $i\"; seq 1 100; sleep 0.002; done");
    const auto build = command("Build", "make build");
    auto view = openWindow({stream, build}, featurePath);
    auto* library = libraryOf(*view, featurePath);
    ASSERT_TRUE(library);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::mouseClick(library->commands().modeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() && library->commands().rows().size() == 2; }));
    QLineEdit* field = library->commands().rows().at(1)->commandField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Everything the field is given and every text the window is told the command has: each is
    // one key further than the last, never back to an earlier one.
    std::vector<std::string> fieldTexts;
    QObject::connect(field, &QLineEdit::textChanged, [&](const QString& text) { fieldTexts.push_back(text.toStdString()); });
    std::vector<std::string> announced;
    QObject::connect(values.state.get(), &SharedValue::valueChanged, [&] {
        const auto text = storedCommand(build.id).command;
        if (announced.empty() || announced.back() != text) announced.push_back(text);
    });

    std::mt19937 pace(39); // the same keys and pauses on every run
    std::uniform_int_distribution<int> pause(2, 12);
    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string expected = "make build";
    const struct {
        const char* name;
        bool streams;
        bool pauses;
    } cases[] = {
        {"2-12 ms apart, nothing running", false, true},
        {"no pause at all, nothing running", false, false},
        {"2-12 ms apart, while a run streams", true, true},
        {"no pause at all, while a run streams", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.streams && !run(RunnableCommand(stream).id, featurePath)) {
            start(stream, featurePath);
            QSignalSpy outputs(&dock.commandRunner(), &CommandRunModel::runsChanged);
            ASSERT_TRUE(pumpUntil([&] { return outputs.count() > 5; }));
        }
        for (int burst = 0; burst < 20; ++burst) {
            SCOPED_TRACE(burst);
            ASSERT_EQ(QApplication::focusWidget(), field);
            const int at = 5 + burst % 3;
            QTest::keyClick(field, Qt::Key_Home);
            for (int i = 0; i < at; ++i) QTest::keyClick(field, Qt::Key_Right);
            std::string typed;
            for (int i = 0; i < 40; ++i) typed.push_back(keys[(burst * 7 + i) % keys.size()]);
            fieldTexts.clear();
            announced.clear();
            std::vector<std::string> steps;
            for (char key : typed) {
                QTest::keyClick(QApplication::focusWidget(), key);
                steps.push_back(expected.substr(0, at) + typed.substr(0, steps.size() + 1) + expected.substr(at));
                if (c.pauses) QTest::qWait(pause(pace));
            }
            expected.insert(at, typed);
            ASSERT_EQ(field->text().toStdString(), expected);
            ASSERT_EQ(field->cursorPosition(), at + 40);
            // Every save and its echo in, and the renders they cause.
            finishStorageWrites();
            testing::pumpFor(30ms);
            ASSERT_TRUE(pumpUntil([&] { return !view->renderScheduler().isScheduled(); }));
            ASSERT_EQ(field->text().toStdString(), expected);
            ASSERT_EQ(fieldTexts, steps);
            for (std::size_t i = 1; i < announced.size(); ++i) {
                ASSERT_GT(announced[i].size(), announced[i - 1].size()) << "told " << announced[i] << " after " << announced[i - 1];
            }
            ASSERT_EQ(storedCommand(build.id).command, expected);
            const auto stored = values.store->load().repositoryCommands;
            ASSERT_EQ(stored.size(), 2u);
            ASSERT_EQ(stored.at(1).command, expected);
        }
    }
}

// Edit and Done move the commands header, with the button just pressed, to the other layout. A
// widget that leaves while it has the focus used to hand it to the next one in the window: after
// Edit the first saved command's Name field, so the next key was stored in that command for every
// worktree of the repository; after Done a run card's button, so Space started the command.
TEST_F(WorkspaceWindowRuns, KeysPressedAfterEditOrDoneReachOnlyThePressedButton)
{
    const auto stream = command("Stream", "echo streaming");
    const auto build = command("Build", "make build");
    const std::vector<RepositoryCommand> saved{stream, build};
    auto view = openWindow(saved, featurePath);
    auto* library = libraryOf(*view, featurePath);
    ASSERT_TRUE(library);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto settled = [&] { return !view->renderScheduler().isScheduled(); };
    auto texts = [](const std::vector<RepositoryCommand>& commands) {
        std::vector<std::string> shown;
        for (const auto& command : commands) shown.push_back(command.name + " | " + command.command);
        return shown;
    };
    const auto focusName = &tandril::testing::focusDescription;
    auto press = [](auto key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QTest::keyClick(target, key);
    };

    const struct {
        const char* name;
        bool startsEditing;
        bool byKeyboard;
    } cases[] = {
        {"Edit clicked, then Q", false, false},
        {"Space on a focused Edit, then Space", false, true},
        {"Done clicked after typing into a row, then Q", true, false},
        {"Space on a focused Done, then Space", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        values.state->withLock(
            [&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).repositoryCommands = saved; });
        view->activity().setEditingCommands(c.startsEditing);
        ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() == c.startsEditing && settled(); }));
        if (c.startsEditing) {
            // The user was in a row a moment ago: the edit page remembers that field.
            QLineEdit* name = library->commands().rows().at(1)->nameField();
            QTest::mouseClick(name, Qt::LeftButton);
            ASSERT_EQ(QApplication::focusWidget(), name);
        }
        QPushButton* mode = library->commands().modeButton();
        if (c.byKeyboard) {
            mode->setFocus(Qt::TabFocusReason); // as Tab leaves it
            ASSERT_EQ(QApplication::focusWidget(), mode);
            press(Qt::Key_Space);
        } else {
            QTest::mouseClick(mode, Qt::LeftButton);
        }
        ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() != c.startsEditing && settled(); }));
        EXPECT_EQ(QApplication::focusWidget(), mode) << "the focus is on " << focusName();

        press(c.byKeyboard ? Qt::Key_Space : Qt::Key_Q);
        ASSERT_TRUE(pumpUntil(settled));
        // Space pressed the button once more; Q went nowhere.
        EXPECT_EQ(library->isShowingEditLayout(), c.byKeyboard == c.startsEditing);
        EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the focus is on " << focusName();
        finishStorageWrites();
        EXPECT_EQ(texts(values.state->get<WorkspaceDatabaseState>().repositoryCommands), texts(saved));
        EXPECT_EQ(texts(values.store->load().repositoryCommands), texts(saved));
        EXPECT_EQ(values.state->get<WorkspaceDatabaseState>().repositoryCommands, saved);
        EXPECT_FALSE(run(RunnableCommand(stream).id, featurePath));
        EXPECT_FALSE(run(RunnableCommand(build).id, featurePath));
    }
}

// The row of a command deleted from the keyboard goes with the focus its delete button had
// before the confirmation: the focus used to pass to the next row's Name field, and the next key
// changed that command.
TEST_F(WorkspaceWindowRuns, KeysPressedAfterDeletingACommandChangeNoOtherCommand)
{
    const struct {
        const char* name;
        bool rowGoesFirst;
    } cases[] = {
        {"the window is active again before the row goes", false},
        {"the row goes before the window is active again", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = command("First", "echo one");
        const auto second = command("Second", "echo two");
        auto view = openWindow({first, second}, featurePath);
        auto* library = libraryOf(*view, featurePath);
        ASSERT_TRUE(library);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QTest::mouseClick(library->commands().modeButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() && library->commands().rows().size() == 2; }));

        auto* row = library->commands().rows().at(0);
        row->deleteButton()->setFocus(Qt::TabFocusReason); // as Tab leaves it
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(row->confirmation());
        ASSERT_TRUE(QTest::qWaitForWindowActive(row->confirmation()));
        QAbstractButton* remove = nullptr;
        for (auto* button : row->confirmation()->buttons()) {
            if (row->confirmation()->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
        }
        ASSERT_TRUE(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        auto rowIsGone = [&] { return library->commands().rows().size() == 1 && !view->renderScheduler().isScheduled(); };
        if (c.rowGoesFirst) {
            ASSERT_TRUE(pumpUntil(rowIsGone));
        }
        // What the window manager does once the confirmation has closed.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ASSERT_TRUE(pumpUntil(rowIsGone));
        EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            << qobject_cast<QLineEdit*>(QApplication::focusWidget())->text().toStdString();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow(), Qt::Key_Q);
        finishStorageWrites();
        EXPECT_EQ(values.state->get<WorkspaceDatabaseState>().repositoryCommands, std::vector<RepositoryCommand>{second});
        EXPECT_EQ(values.store->load().repositoryCommands, std::vector<RepositoryCommand>{second});
        EXPECT_EQ(library->commands().rows().at(0)->nameField()->text(), "Second");
    }
}

// While a field has the focus, a value equal to a text typed a moment ago is taken for a late
// echo of the typing. When it was in fact set elsewhere, the field used to keep showing the
// newer text after the focus had left it, while the command stored held the value set.
TEST_F(WorkspaceWindowRuns, AFieldThatLosesTheFocusShowsTheStoredCommand)
{
    const struct {
        const char* name;
        const char* setBack;
        bool leavesForTheSidebar;
    } cases[] = {
        {"set to the text after a, then a click into the sidebar", "startaEND", true},
        {"set to the text after ab, then Tab to the next field", "startabEND", false},
        {"set to the text before the keys, then a click into the sidebar", "startEND", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto build = command("Build", "startEND");
        auto view = openWindow({build}, featurePath);
        auto* library = libraryOf(*view, featurePath);
        ASSERT_TRUE(library);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        auto settled = [&] { return !view->renderScheduler().isScheduled(); };
        QTest::mouseClick(library->commands().modeButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return library->isShowingEditLayout() && library->commands().rows().size() == 1; }));
        QLineEdit* field = library->commands().rows().at(0)->commandField();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Home);
        for (int i = 0; i < 5; ++i) QTest::keyClick(field, Qt::Key_Right);
        for (char key : std::string("abc")) {
            QTest::keyClick(QApplication::focusWidget(), key);
            finishStorageWrites();
            ASSERT_TRUE(pumpUntil(settled));
        }
        ASSERT_EQ(storedCommand(build.id).command, "startabcEND");

        values.state->withLock([&](std::any& value) {
            std::any_cast<WorkspaceDatabaseState&>(value).repositoryCommands.at(0).command = c.setBack;
        });
        ASSERT_TRUE(pumpUntil(settled));
        ASSERT_EQ(QApplication::focusWidget(), field);
        if (c.leavesForTheSidebar) {
            clickRow(*view, featurePath);
        } else {
            QTest::keyClick(field, Qt::Key_Tab);
        }
        ASSERT_NE(QApplication::focusWidget(), field);
        ASSERT_TRUE(pumpUntil(settled));
        finishStorageWrites();
        EXPECT_EQ(field->text().toStdString(), c.setBack);
        EXPECT_EQ(storedCommand(build.id).command, c.setBack);
        EXPECT_EQ(values.store->load().repositoryCommands.at(0).command, c.setBack);
    }
}

} // namespace
} // namespace tandril
