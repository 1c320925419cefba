// The new-worktree sheet as the window presents it, over real repositories, driven with real
// clicks and key presses.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/worktrees/NewWorktreeFormView.h"
#include "app/workspace/worktrees/NewWorktreeProgressViews.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "app/workspace/worktrees/SearchableBranchPicker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

// Stands in for the desktop: records the folders it is asked to open.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    OpenedFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace tandril {
namespace {

using testing::pumpUntil;
using namespace std::chrono_literals;

// A Brakel configuration whose one setup step runs `script` under /bin/sh.
std::string brakelConfiguration(const std::string& script)
{
    std::string escaped;
    for (const char character : script) {
        if (character == '"' || character == '\\') escaped += '\\';
        escaped += character;
    }
    return R"({"bootstrap": {"commands": [{"program": "/bin/sh", "args": ["-c", ")" + escaped + R"("]}]}})";
}

struct NewWorktreeSheetWindow : testing::WorkspaceWindowFixture {
    std::unique_ptr<WorkspaceView> view;

    // Opens the window over `folder` and the sheet over its repository.
    NewWorktreeSheet* openSheet(const std::string& folder,
                                NewWorktreeInitialFocus focus = NewWorktreeInitialFocus::name)
    {
        auto repository = resolved(folder);
        values.storeRepositories({repository});
        view = makeView();
        if (!waitForLoad(*view)) return nullptr;
        view->coordinator().presentNewWorktree(repository, focus);
        auto shown = [&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); };
        if (!pumpUntil(shown)) return nullptr;
        NewWorktreeSheet* sheet = view->newWorktreeSheet();
        // As a user meets it before the first click: active, with the focus where it puts it.
        if (!QTest::qWaitForWindowExposed(sheet) || !QTest::qWaitForWindowActive(sheet)) return nullptr;
        return pumpUntil([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }) ? sheet : nullptr;
    }
    // The same over a new Brakel project whose one setup step runs `script`.
    NewWorktreeSheet* openSetupSheet(const std::string& name, const std::string& script)
    {
        return openSheet(sandbox.makeBrakelProject(name, brakelConfiguration(script).c_str()));
    }
};

// Clicks the picker's button and, once its menu shows with the search field focused, types
// `text` into that field and presses Return there, as a user picks a branch. The button's menu
// runs an event loop of its own, so the typing is queued before the click; a menu or focus
// that never comes closes the menu, so the test goes on and fails.
::testing::AssertionResult pickWithReturn(SearchableBranchPicker* picker, const QString& text)
{
    // Shared: without a menu loop the typing would run only after this returned.
    auto outcome = std::make_shared<std::optional<::testing::AssertionResult>>();
    QPointer<SearchableBranchPicker> guard(picker);
    QTimer::singleShot(0, picker, [guard, text, outcome] {
        const bool ready = pumpUntil([&] {
            return guard && guard->menu()->isVisible() && QApplication::focusWidget() == guard->searchField();
        });
        if (!ready) {
            *outcome = ::testing::AssertionFailure() << "the menu's search field never had the keyboard";
            if (guard) guard->menu()->hide();
            return;
        }
        QPointer<QLineEdit> field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QTest::keyClicks(field, text);
        if (field->text() != text) {
            *outcome = ::testing::AssertionFailure() << "the field holds " << field->text().toStdString();
        }
        QTest::keyClick(field, Qt::Key_Return);
        // Qt is still inside the field's key handler when the choice renders the form again: a
        // field destroyed there is read after it is gone.
        if (field.isNull()) {
            *outcome = ::testing::AssertionFailure() << "the search field was destroyed inside its Return";
        }
        if (!*outcome) *outcome = ::testing::AssertionSuccess();
    });
    QTest::mouseClick(picker->button(), Qt::LeftButton);
    if (!*outcome) return ::testing::AssertionFailure() << "the menu never opened";
    return **outcome;
}

TEST_F(NewWorktreeSheetWindow, ReturnInEitherPickersSearchFieldPicksTheFirstMatchAndKeepsThePickerWorking)
{
    const std::string folder = sandbox.makeRepository("branches");
    sandbox.addOrigin(folder, "branches-origin.git");
    for (const char* branch : {"dev", "feature/login", "feature/search", "release/1.0"}) {
        sandbox.git(folder, {"branch", branch});
    }
    sandbox.git(folder, {"push", "-q", "origin", "dev", "feature/login"});
    NewWorktreeSheet* found = openSheet(folder, NewWorktreeInitialFocus::startingPoint);
    ASSERT_NE(found, nullptr);
    QPointer<NewWorktreeSheet> sheet(found);
    auto* form = sheet->formView();
    auto* model = sheet->model();

    // The starting point: "feat" leaves the two feature branches; Return takes the first.
    SearchableBranchPicker* startingPoint = form->startingPointPicker();
    EXPECT_TRUE(pickWithReturn(startingPoint, QStringLiteral("feat")));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(model->startingPoint(), "feature/login");
    EXPECT_FALSE(startingPoint->menu()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return startingPoint->button()->text() == QStringLiteral("feature/login"); }));
    // The menu was rebuilt around the new choice and still answers: now "ori" finds a remote one.
    EXPECT_TRUE(pickWithReturn(startingPoint, QStringLiteral("ori")));
    EXPECT_EQ(model->startingPoint(), "origin/dev");

    // The existing branch, chosen in the other mode.
    QTest::mouseClick(form->existingBranchModeButton(), Qt::LeftButton);
    ASSERT_EQ(model->mode(), NewWorktreeModel::Mode::existingBranch);
    SearchableBranchPicker* branch = form->branchPicker();
    ASSERT_TRUE(branch->isVisible());
    EXPECT_TRUE(pickWithReturn(branch, QStringLiteral("rel")));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(model->selectedReferenceID(), std::optional<std::string>("local:release/1.0"));
    EXPECT_EQ(model->existingWorktreeName(), "1.0");
    EXPECT_EQ(form->folderField()->text(), QStringLiteral("1.0"));
    EXPECT_TRUE(pickWithReturn(branch, QStringLiteral("search")));
    EXPECT_EQ(model->selectedReferenceID(), std::optional<std::string>("local:feature/search"));
    EXPECT_EQ(branch->button()->text(), QStringLiteral("feature/search"));

    // A click on an item of the rebuilt menu reports it too.
    QPointer<SearchableBranchPicker> guard(branch);
    QTimer::singleShot(0, branch, [guard] {
        if (!pumpUntil([&] { return guard && guard->menu()->isVisible(); })) {
            if (guard) guard->menu()->hide();
            return;
        }
        for (QAction* action : guard->branchActions()) {
            if (action->text() == QStringLiteral("dev")) {
                QTest::mouseClick(guard->menu(), Qt::LeftButton, {}, guard->menu()->actionGeometry(action).center());
                return;
            }
        }
        guard->menu()->hide();
    });
    QTest::mouseClick(branch->button(), Qt::LeftButton);
    EXPECT_EQ(model->selectedReferenceID(), std::optional<std::string>("local:dev"));
    sheet->reject();
}

// The offscreen platform makes a popup menu the active window as it shows, and may say so only
// after the menu has closed, where a desktop hands activation back to the sheet with its focus
// where it was: the sheet is activated again until it stays active over a few turns.
bool activateAfterTheMenu(QWidget* window)
{
    int turnsActive = 0;
    return pumpUntil([&] {
        if (QApplication::activeWindow() == window) return ++turnsActive >= 5;
        turnsActive = 0;
        window->activateWindow();
        return false;
    });
}

// Return, pressed where the keyboard is in the active window. A push button that took Return
// for itself may open its menu, which runs a loop of its own: that menu is closed, and the test
// goes on to fail.
void pressReturn()
{
    QTimer closer;
    closer.setInterval(300);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    closer.start();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Return);
}

TEST_F(NewWorktreeSheetWindow, ReturnCreatesFromWhereverAClickLeftTheFocus)
{
    const std::string folder = sandbox.makeRepository("focus");
    sandbox.git(folder, {"branch", "dev"});
    sandbox.git(folder, {"branch", "busy"});
    const std::string busy = sandbox.path("busy-checkout");
    sandbox.git(folder, {"worktree", "add", "-q", busy, "busy"});
    OpenedFolders opened;
    QPointer<NewWorktreeSheet> sheet(openSheet(folder));
    ASSERT_TRUE(sheet);
    auto* form = sheet->formView();
    auto* model = sheet->model();

    // A branch that another worktree has: the form is not valid. "Open Folder" opens that
    // worktree once; Return, with the button still focused, neither creates nor opens again.
    QTest::mouseClick(form->existingBranchModeButton(), Qt::LeftButton);
    ASSERT_EQ(model->mode(), NewWorktreeModel::Mode::existingBranch);
    ASSERT_TRUE(pickWithReturn(form->branchPicker(), QStringLiteral("busy")));
    ASSERT_TRUE(pumpUntil([&] { return form->inUseRow()->isVisible(); }));
    ASSERT_TRUE(activateAfterTheMenu(sheet.data()));
    QPushButton* openFolder = form->openExistingButton();
    QTest::mouseClick(openFolder, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), busy);
    pressReturn();
    tandril::testing::pumpFor(100ms);
    EXPECT_EQ(opened.urls.size(), 1u);
    EXPECT_FALSE(model->isCreatingGitWorktree());

    // A free branch, chosen through the picker, which keeps the focus: Return creates.
    ASSERT_TRUE(pickWithReturn(form->branchPicker(), QStringLiteral("dev")));
    ASSERT_EQ(model->selectedReferenceID(), std::optional<std::string>("local:dev"));
    ASSERT_FALSE(model->validationMessage()) << model->validationMessage()->toStdString();
    ASSERT_TRUE(activateAfterTheMenu(sheet.data()));
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == form->branchPicker()->button(); }));
    pressReturn();
    ASSERT_TRUE(pumpUntil([&] { return sheet && model->phase() == NewWorktreeModel::Phase::summary; }, 30s));
    ASSERT_TRUE(model->createdWorktreePath());
    EXPECT_TRUE(std::filesystem::is_directory(*model->createdWorktreePath()));
    EXPECT_EQ(opened.urls.size(), 1u);
    sheet->reject();
}

TEST_F(NewWorktreeSheetWindow, ReturnCreatesAfterAClickOnAModeSegment)
{
    QPointer<NewWorktreeSheet> sheet(openSheet(sandbox.makeRepository("segments")));
    ASSERT_TRUE(sheet);
    auto* form = sheet->formView();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == form->branchNameField(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("topic"));
    QTest::mouseClick(form->existingBranchModeButton(), Qt::LeftButton);
    QTest::mouseClick(form->newBranchModeButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->model()->mode(), NewWorktreeModel::Mode::newBranch);
    ASSERT_EQ(sheet->model()->newBranchName(), "topic");
    pressReturn();
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->phase() == NewWorktreeModel::Phase::summary; }, 30s));
    EXPECT_EQ(sheet->model()->createdWorktreePath(), sandbox.path("worktrees/segments/topic"));
    sheet->reject();
}

// The sheet minimized and brought back is the same showing: what the user typed stays as it
// was, with the cursor after it, and the next keys add to it.
TEST_F(NewWorktreeSheetWindow, ASheetBroughtBackFromMinimizedKeepsTheTypedNameUnselected)
{
    QPointer<NewWorktreeSheet> sheet(openSheet(sandbox.makeRepository("restored")));
    ASSERT_TRUE(sheet);
    QLineEdit* field = sheet->formView()->branchNameField();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClicks(field, QStringLiteral("topic"));
    sheet->setWindowState(Qt::WindowMinimized);
    tandril::testing::pumpFor(50ms);
    sheet->setWindowState(Qt::WindowNoState);
    sheet->activateWindow();
    tandril::testing::pumpFor(50ms);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_FALSE(field->hasSelectedText());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-more"));
    EXPECT_EQ(field->text(), QStringLiteral("topic-more"));
    EXPECT_EQ(sheet->model()->newBranchName(), "topic-more");
    sheet->reject();
}

// 20,000 numbered lines, each its own write.
constexpr const char* twentyThousandLines = "i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done";

// Counts the model's announcements (each one renders every view of the sheet) and the
// console's largest length while the setup runs.
struct SetupWatch {
    using Clock = std::chrono::steady_clock;
    int changes = 0;
    int changesWhileRunning = 0;
    std::optional<Clock::time_point> firstOutput;
    Clock::time_point lastChange;
    int longestConsole = 0;

    void follow(NewWorktreeSheet* sheet)
    {
        auto* model = sheet->model();
        QObject::connect(model, &NewWorktreeModel::changed, sheet, [this, model] {
            ++changes;
            if (!model->streamedOutputByStepID().empty() && !firstOutput) firstOutput = Clock::now();
            if (firstOutput && model->phase() == NewWorktreeModel::Phase::running) {
                ++changesWhileRunning;
                lastChange = Clock::now();
            }
        });
        QTextDocument* console = sheet->runningView()->console()->document();
        QObject::connect(console, &QTextDocument::contentsChanged, sheet, [this, console] {
            longestConsole = std::max(longestConsole, console->characterCount() - 1);
        });
    }
    // How many frames of 16 ms the stream took, from its first output to its last change.
    int framesStreamed() const
    {
        if (!firstOutput) return 0;
        const auto streamed = std::chrono::duration_cast<std::chrono::milliseconds>(lastChange - *firstOutput);
        return static_cast<int>(streamed.count() / 16) + 1;
    }
};

bool clickCreate(NewWorktreeSheet* sheet)
{
    if (!pumpUntil([&] { return sheet->createButton()->isEnabled(); })) return false;
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    return pumpUntil([&] { return sheet->model()->isRunningSetup(); }, 30s);
}

TEST_F(NewWorktreeSheetWindow, AFloodOfSetupOutputReachesTheConsoleInBatchesAndStaysBounded)
{
    // The child leaves a mark as it ends.
    const std::string ended = sandbox.path("chatty-ended");
    const std::string script = std::string(twentyThousandLines) +
                               "; yes flood | head -c 5000000; echo; echo last line; : > '" + ended + "'";
    QPointer<NewWorktreeSheet> sheet(openSetupSheet("chatty", script));
    ASSERT_TRUE(sheet);
    SetupWatch watch;
    watch.follow(sheet);
    ASSERT_TRUE(clickCreate(sheet));
    std::optional<int> changesWhenTheChildEnded;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!changesWhenTheChildEnded && std::filesystem::exists(ended)) changesWhenTheChildEnded = watch.changes;
            return sheet && sheet->model()->phase() == NewWorktreeModel::Phase::summary;
        },
        120s));
    auto* model = sheet->model();
    EXPECT_EQ(model->setupOutcome(), NewWorktreeModel::SetupOutcome::completed);
    // Nothing was left queued behind the child: the summary came within a few deliveries of its end.
    ASSERT_TRUE(changesWhenTheChildEnded);
    EXPECT_LE(watch.changes - *changesWhenTheChildEnded, 10);

    // Output reached the views at most once a frame (a few more for the step's own updates),
    // however many chunks the child wrote.
    ASSERT_TRUE(watch.firstOutput);
    EXPECT_LE(watch.changesWhileRunning, watch.framesStreamed() + 8)
        << watch.changesWhileRunning << " changes in " << watch.framesStreamed() << " frames";
    // What waited for the main thread never grew past twice what the console keeps.
    EXPECT_LE(model->largestPendingOutputBytes(), 2 * NewWorktreeModel::streamedOutputByteLimit);

    // The console kept its cap all along and ends with the newest text, which is the model's.
    const QString console = sheet->runningView()->console()->toPlainText();
    EXPECT_LE(watch.longestConsole, static_cast<int>(NewWorktreeModel::streamedOutputLimit));
    EXPECT_EQ(console.size(), static_cast<qsizetype>(NewWorktreeModel::streamedOutputLimit));
    EXPECT_TRUE(console.endsWith(QStringLiteral("flood\nfl\nlast line\n"))) << console.right(40).toStdString();
    EXPECT_EQ(console.toStdString(), model->selectedStepOutput());
}

TEST_F(NewWorktreeSheetWindow, StopSetupClickedDuringAFloodIsHandledAtOnceAndLandsOnStop)
{
    // The step never ends by itself: only Stop ends it.
    const std::string script = std::string(twentyThousandLines) + "; exec sleep 600";
    QPointer<NewWorktreeSheet> sheet(openSetupSheet("endless", script));
    ASSERT_TRUE(sheet);
    SetupWatch watch;
    watch.follow(sheet);
    const auto selectionBefore = values.currentSelection();
    ASSERT_TRUE(clickCreate(sheet));
    QPlainTextEdit* console = sheet->runningView()->console();
    ASSERT_TRUE(pumpUntil([&] { return console->toPlainText().contains(QStringLiteral("line ")); }, 30s));

    bool stopClicked = false;
    bool openClicked = false;
    QObject::connect(sheet->cancelSetupButton(), &QPushButton::clicked, [&] { stopClicked = true; });
    QObject::connect(sheet->openButton(), &QPushButton::clicked, [&] { openClicked = true; });
    // The user's click at Stop's place joins the event queue behind whatever the flood put there.
    const QPoint stop = sheet->cancelSetupButton()->mapTo(sheet.data(), sheet->cancelSetupButton()->rect().center());
    const int changesAtClick = watch.changes;
    std::optional<int> changesAhead;
    QMetaObject::invokeMethod(
        sheet.data(),
        [&, window = sheet->windowHandle()] {
            changesAhead = watch.changes - changesAtClick;
            // A button that an earlier test of this program left held would take the click to
            // the widget it was pressed on.
            for (const Qt::MouseButton held : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
                if (QGuiApplication::mouseButtons() & held) QTest::mouseRelease(window, held, {}, stop);
            }
            QTest::mouseClick(window, Qt::LeftButton, {}, stop);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(pumpUntil([&] { return changesAhead.has_value(); }, 120s));
    // Within a frame or two: no more than two deliveries of output came first.
    EXPECT_LE(*changesAhead, 2);
    EXPECT_TRUE(stopClicked);

    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->phase() == NewWorktreeModel::Phase::summary; }, 30s));
    auto* model = sheet->model();
    EXPECT_EQ(model->setupOutcome(), NewWorktreeModel::SetupOutcome::cancelled);
    ASSERT_EQ(model->stepResults().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ExecutionStepCancelled>(model->stepResults()[0].status));
    // The click did not open the worktree: the sheet still shows the summary.
    EXPECT_FALSE(openClicked);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->openButton()->isVisible());
    EXPECT_EQ(values.currentSelection(), selectionBefore);
    sheet->reject();
}

TEST_F(NewWorktreeSheetWindow, AWindowDeletedUnderARunningSetupTakesTheSheetDownAndEndsTheSetup)
{
    const std::string pidFile = sandbox.path("setup.pid");
    const std::string script = "echo $$ > '" + pidFile + "'; echo started; exec sleep 600";
    QPointer<NewWorktreeSheet> sheet(openSetupSheet("abandoned", script));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(clickCreate(sheet));
    ASSERT_TRUE(pumpUntil([&] { return sheet->runningView()->console()->toPlainText().contains("started"); }, 30s));
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);

    // The sheet is still on screen as its window goes: its views hide while it is taken down.
    view.reset();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_TRUE(pumpUntil([&] { return ::kill(child, 0) != 0; }, 15s));
    if (::kill(child, 0) == 0) ::kill(child, SIGKILL);
}

// A step that ends a line with a carriage return, waits, and then sends the line feed that
// completes it: the console used to end a line at each of the two, and showed an empty line
// that is not in the output until the step was shown anew.
TEST_F(NewWorktreeSheetWindow, ALineEndCutBetweenTwoDeliveriesEndsOneLine)
{
    // The step waits at each gate until the test opens it.
    const std::string firstGate = sandbox.path("first-gate");
    const std::string lastGate = sandbox.path("last-gate");
    ASSERT_EQ(::mkfifo(firstGate.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(lastGate.c_str(), 0600), 0);
    auto open = [](const std::string& gate) {
        // Once the step reads from it; closed at once, it lets the step go on.
        return pumpUntil(
            [&] {
                const int descriptor = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
                if (descriptor < 0) return false;
                ::close(descriptor);
                return true;
            },
            30s);
    };
    const std::string script = "printf 'three\\r'; cat '" + firstGate + "' > /dev/null; printf '\\nfour\\r\\n'; cat '" +
                               lastGate + "' > /dev/null";
    QPointer<NewWorktreeSheet> sheet(openSetupSheet("crlf", script));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(clickCreate(sheet));
    QPlainTextEdit* console = sheet->runningView()->console();
    auto lines = [&] {
        std::vector<std::string> shown;
        for (QTextBlock block = console->document()->begin(); block.isValid(); block = block.next()) {
            shown.push_back(block.text().toStdString());
        }
        return shown;
    };
    ASSERT_TRUE(pumpUntil([&] { return console->toPlainText().startsWith(QStringLiteral("three")); }, 30s));
    EXPECT_EQ(lines(), (std::vector<std::string>{"three", ""}));

    ASSERT_TRUE(open(firstGate));
    ASSERT_TRUE(pumpUntil([&] { return console->toPlainText().contains(QStringLiteral("four")); }, 30s));
    EXPECT_EQ(lines(), (std::vector<std::string>{"three", "four", ""}));
    EXPECT_EQ(console->toPlainText().toStdString(), "three\nfour\n");

    ASSERT_TRUE(open(lastGate));
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->phase() == NewWorktreeModel::Phase::summary; }, 30s));
    EXPECT_EQ(sheet->model()->setupOutcome(), NewWorktreeModel::SetupOutcome::completed);
    sheet->reject();
}

} // namespace
} // namespace tandril

#include "NewWorktreeSheetWindowTests.moc"
