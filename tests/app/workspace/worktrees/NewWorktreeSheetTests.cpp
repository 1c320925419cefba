#include "app/workspace/worktrees/NewWorktreeSheet.h"

#include "../AppTestSupport.h"
#include "../DestructiveButtonLook.h"
#include "app/workspace/worktrees/NewWorktreeFormView.h"
#include "app/workspace/worktrees/NewWorktreeProgressViews.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/NamedColors.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

// A count of 0 still gives a successfully loaded configuration, but one without a bootstrap
// section, so the sheet has no setup to offer. withCommands(1) gives one step, the program "true"
// without arguments.
BrakelConfigurationLoad withCommands(int count)
{
    BrakelConfiguration configuration;
    BrakelConfiguration::Bootstrap bootstrap;
    for (int i = 0; i < count; ++i) bootstrap.commands.push_back({"true", {}});
    if (count > 0) configuration.bootstrap = bootstrap;
    return BrakelConfigurationLoad::Loaded{configuration};
}

// Each test gets a fresh fixture. Sheets are locals of the test body, so they are destroyed before
// the members their callbacks use.
struct NewWorktreeSheetTest : ::testing::Test {
    QTemporaryDir folder;
    // Canonical, because the temporary folder may be reached through a symbolic link, and the
    // tests compare whole paths as strings.
    std::string root = std::filesystem::canonical(folder.path().toStdString()).string();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // The sheet reads on the worker pool; a read may end after the test.
    struct Reads {
        // Guards both fields below: the worker appends to the paths and copies the reply while the
        // test thread looks at the one and replaces the other.
        std::mutex mutex;
        std::vector<std::optional<std::string>> paths;
        BrakelConfigurationLoad load;
    };
    std::shared_ptr<Reads> shared = std::make_shared<Reads>();
    // These two references are shorthands into the shared block. Members initialise in declaration
    // order, so the block has to stay declared above them.
    std::mutex& mutex = shared->mutex;
    // The reply that the next read returns. A test may set it without the lock before it shows the
    // sheet; once polling runs, it must hold the mutex.
    BrakelConfigurationLoad& fileLoad = shared->load;
    // Returns a copy taken under the lock, so a test can index the result while further reads are
    // being added.
    std::vector<std::optional<std::string>> reads()
    {
        std::lock_guard lock(mutex);
        return shared->paths;
    }
    // Setup reports in the order they came. An empty state means that the row's state was cleared,
    // which is different from any value of the enum.
    std::vector<std::pair<std::string, std::optional<WorktreeSetupRowState>>> activity;

    // With `brakel` false the location carries no metadata and `configurationPath` is ignored.
    // With `brakel` true and no path, the metadata is there but names no file. A null `onCreate`
    // selects the default operation below.
    std::unique_ptr<NewWorktreeSheet> makeSheet(bool brakel, std::optional<std::string> configurationPath = std::nullopt,
                                                NewWorktreeModel::CreateOperation onCreate = nullptr)
    {
        std::filesystem::create_directories(root + "/worktrees");
        RepositoryLocation location;
        location.projectRootPath = root + "/project";
        location.gitCommonDirectoryPath = root + "/project/.git";
        if (brakel) location.brakel = BrakelMetadata{configurationPath};
        WorktreeCreationPreparation preparation;
        preparation.defaultStartingPoint = "main";
        preparation.destinationDirectoryPath = root + "/worktrees";
        // The one known branch is checked out in the project folder. "main" therefore serves two
        // cases: a name already taken for a new branch, and an existing branch that is in use.
        preparation.references = {{"main", WorktreeReferenceKind::local, root + "/project"}};
        NewWorktreeDestination destination{Uuid::random(), Repository(Uuid::random(), "project", location), preparation,
                                           NewWorktreeInitialFocus::name};
        auto model = std::make_unique<NewWorktreeModel>(
            destination, ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
        NewWorktreeSheet::Callbacks callbacks;
        // The default reports success at once and creates no folder. A test whose setup must run
        // inside the worktree has to pass an operation that makes one.
        callbacks.onCreate = onCreate ? onCreate : [](const WorktreeCreationRequest& request, std::stop_token) {
            return request.destinationPath;
        };
        callbacks.onWorktreeCreated = [](const std::string&) { return Task::finished(); };
        callbacks.onSetupActivity = [this](const std::string& path, std::optional<WorktreeSetupRowState> state) {
            activity.emplace_back(path, state);
        };
        return std::make_unique<NewWorktreeSheet>(
            std::move(model), callbacks,
            [shared = shared](const std::optional<std::string>& path) {
                // Recording the path and copying the reply happen under one lock. Once a test sees
                // a read counted, that read already has its reply, so a later change to the reply
                // reaches only the reads after it.
                std::lock_guard lock(shared->mutex);
                shared->paths.push_back(path);
                return shared->load;
            },
            scheduler);
    }
};

} // namespace

TEST_F(NewWorktreeSheetTest, PollsTheConfigurationOnlyForBrakelRepositories)
{
    auto plain = makeSheet(false);
    plain->show();
    // Four times the polling interval of 0.5 s, so a poll that was wrongly started would have come
    // due.
    scheduler->advance(2s);
    // An absence can't be waited for, so the loop runs a little while to let an unwanted read show
    // itself.
    tandril::testing::pumpFor(20ms);
    EXPECT_TRUE(reads().empty());
    plain->model()->setNewBranchName("x");
    plain->create();
    ASSERT_TRUE(pumpUntil([&] { return plain->model()->phase() == NewWorktreeModel::Phase::summary; }));
    EXPECT_TRUE(reads().empty()); // no file is read before creating either

    auto brakel = makeSheet(true, root + "/elsewhere.json");
    fileLoad = withCommands(1);
    brakel->show();
    // The first read comes at once; the next 0.5 s after it came back.
    ASSERT_TRUE(pumpUntil([&] { return brakel->model()->runSetup(); }));
    ASSERT_EQ(reads().size(), 1u);
    EXPECT_EQ(reads()[0], root + "/elsewhere.json");
    // One millisecond short of the interval; the single millisecond added further down completes
    // it. Together they pin the delay to exactly 500 ms.
    scheduler->advance(499ms);
    tandril::testing::pumpFor(20ms);
    EXPECT_EQ(reads().size(), 1u);
    scheduler->advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return reads().size() == 2u; }));
    {
        // The second read is already counted and has its copy, so this reply is the one the third
        // read gets.
        std::lock_guard lock(mutex);
        fileLoad = withCommands(0);
    }
    // Lets the second read's result come back to the sheet, since the next wait starts from there.
    // Advancing the clock earlier could pass before that wait exists.
    tandril::testing::pumpFor(20ms);
    scheduler->advance(500ms);
    ASSERT_TRUE(pumpUntil([&] { return !brakel->model()->runSetup(); }));
    EXPECT_FALSE(brakel->formView()->setupGroup()->isVisibleTo(brakel.get()));
}

TEST_F(NewWorktreeSheetTest, RefusesToCloseWhileGitWorksAndClearsTheRowStateWhenGone)
{
    // Atomic because creation waits on it in another thread while the test goes on pumping. It is
    // declared before the sheet so that it outlives it.
    std::atomic<bool> release{false};
    auto sheet = makeSheet(true, std::nullopt, [&release](const WorktreeCreationRequest& request, std::stop_token) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        return request.destinationPath;
    });
    fileLoad = withCommands(1);
    sheet->show();
    sheet->model()->setNewBranchName("team/feature");
    sheet->create();
    // The configuration is read once more first, off the main thread.
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->isCreatingGitWorktree(); }));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    // Escape and a direct reject() are two ways to the same refusal; the sheet has to survive
    // both.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());
    release = true;
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->phase() == NewWorktreeModel::Phase::summary; }));
    const auto path = *sheet->model()->createdWorktreePath();
    ASSERT_FALSE(activity.empty());
    // The first report marks the row as running; the last one, after Done closes the sheet, has no
    // state and so clears it.
    EXPECT_EQ(activity.front(), std::pair(path, std::optional(WorktreeSetupRowState::running)));
    EXPECT_TRUE(sheet->doneButton()->isVisible());
    sheet->doneButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(activity.back(), std::pair(path, std::optional<WorktreeSetupRowState>()));
}

TEST_F(NewWorktreeSheetTest, FormTurnsSpacesIntoHyphensAndShowsTheMessage)
{
    auto sheet = makeSheet(false);
    sheet->show();
    auto* field = sheet->formView()->branchNameField();
    field->setFocus();
    QTest::keyClicks(field, "my feature");
    EXPECT_EQ(sheet->model()->newBranchName(), "my-feature");
    EXPECT_EQ(field->text(), "my-feature");
    // Only spaces are replaced. The tab stays in the name.
    EXPECT_EQ(NewWorktreeFormView::withHyphensForSpaces("a b\tc"), "a-b\tc");
    EXPECT_FALSE(sheet->formView()->messageLabel()->isVisibleTo(sheet.get()));
    // Set through the model instead of the field: "main" is already taken, so the message appears
    // and creation is blocked.
    sheet->model()->setNewBranchName("main");
    EXPECT_TRUE(sheet->formView()->messageLabel()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    EXPECT_FALSE(sheet->formView()->generateButton()->isVisibleTo(sheet.get()));
}

// QLineEdit::setText moves the cursor to the end and clears the undo history, so a plain rewrite
// of the field after each space would fail here.
TEST_F(NewWorktreeSheetTest, ASpaceTypedInsideANameKeepsTheCursorAndTheUndoSteps)
{
    auto sheet = makeSheet(false);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    auto* field = sheet->formView()->branchNameField();
    field->setFocus();
    QTest::keyClicks(field, "myfeature");
    // The cursor starts at 9, after "myfeature", and seven steps left put it at 2, between "my"
    // and "feature". The space then becomes a hyphen and leaves it at 3.
    for (int i = 0; i < 7; ++i) QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClicks(field, " ");
    EXPECT_EQ(field->text(), "my-feature");
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(sheet->model()->newBranchName(), "my-feature");
    // Four more characters take the cursor from 3 to 7, just before "feature", with the last space
    // turned into a hyphen as well.
    QTest::keyClicks(field, "new ");
    EXPECT_EQ(field->text(), "my-new-feature");
    EXPECT_EQ(field->cursorPosition(), 7);

    QTest::keySequence(field, QKeySequence::Undo);
    // How much one undo takes back is left open. What counts is that no raw space comes back and
    // that the model follows the field.
    EXPECT_NE(field->text(), "my-new-feature");
    EXPECT_FALSE(field->text().contains(' '));
    EXPECT_EQ(sheet->model()->newBranchName(), field->text().toStdString());
    QTest::keySequence(field, QKeySequence::Redo);
    EXPECT_EQ(field->text(), "my-new-feature");
    EXPECT_EQ(sheet->model()->newBranchName(), "my-new-feature");

    // A pasted name gets hyphens too; its tab stays for the validation to judge.
    QGuiApplication::clipboard()->setText("a b\tc");
    field->selectAll();
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(sheet->model()->newBranchName(), "a-b\tc");
}

TEST_F(NewWorktreeSheetTest, ReturnCreatesOnlyWhenTheFormIsValid)
{
    auto sheet = makeSheet(false);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    auto* field = sheet->formView()->branchNameField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return); // no name yet
    // Gives a creation wrongly started by Return time to show before the checks that nothing
    // happened.
    tandril::testing::pumpFor(50ms);
    EXPECT_EQ(sheet->model()->phase(), NewWorktreeModel::Phase::form);
    EXPECT_FALSE(sheet->model()->isCreatingGitWorktree());
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClicks(field, "topic");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->phase() == NewWorktreeModel::Phase::summary; }));
    EXPECT_EQ(sheet->model()->createdWorktreePath(), root + "/worktrees/topic");
}

// The summary phase is titled as a ready worktree whatever the setup's outcome: the worktree
// exists. Only the summary's own heading says that the setup was cancelled.
TEST_F(NewWorktreeSheetTest, TheSummaryIsTitledReadyAndOnlyItsHeadingSaysCancelled)
{
    BrakelConfiguration configuration;
    // Long enough to be still running when Stop is clicked. The wait for the summary below is 20
    // s, shorter than this sleep, so the step ending by itself can't pass for a cancellation.
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"/bin/sleep", {"30"}}}};
    fileLoad = BrakelConfigurationLoad::Loaded{configuration};
    // The worktree's folder exists, as git leaves it, so that the setup runs in it.
    auto sheet = makeSheet(true, std::nullopt, [](const WorktreeCreationRequest& request, std::stop_token) {
        std::filesystem::create_directories(request.destinationPath);
        return request.destinationPath;
    });
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // The configuration must have arrived before creation starts, so that the setup is known to be
    // on.
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->runSetup(); }));
    sheet->model()->setNewBranchName("topic");
    sheet->create();
    ASSERT_TRUE(pumpUntil([&] { return sheet->cancelSetupButton()->isVisible() && sheet->cancelSetupButton()->isEnabled(); }));
    // Stopping the setup throws away what it would have done: it reads as destructive.
    EXPECT_TRUE(tandril::testing::drawnRed(sheet->cancelSetupButton(), true));
    QTest::mouseClick(sheet->cancelSetupButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->phase() == NewWorktreeModel::Phase::summary; }, 20s));
    EXPECT_TRUE(tandril::testing::drawnRed(sheet->doneButton(), false));
    EXPECT_EQ(sheet->windowTitle(), "Worktree Ready");
    EXPECT_EQ(sheet->summaryView()->titleLabel()->text(), "Setup Cancelled");
    sheet->doneButton()->click();

    // The counterpart without any setup: the same window title, but here the heading says ready
    // too.
    auto plain = makeSheet(false);
    plain->show();
    plain->model()->setNewBranchName("other");
    plain->create();
    ASSERT_TRUE(pumpUntil([&] { return plain->model()->phase() == NewWorktreeModel::Phase::summary; }));
    EXPECT_EQ(plain->windowTitle(), "Worktree Ready");
    EXPECT_EQ(plain->summaryView()->titleLabel()->text(), "Worktree Ready");
}

TEST(NewWorktreeSummaryHeader, FollowsTheOutcome)
{
    using Outcome = NewWorktreeModel::SetupOutcome;
    // The two calls differ only in the second argument, so the description of a completed setup
    // has to depend on it.
    EXPECT_NE(NewWorktreeSummaryView::header(Outcome::completed, false).description,
              NewWorktreeSummaryView::header(Outcome::completed, true).description);
    EXPECT_EQ(NewWorktreeSummaryView::header(Outcome::partialFailure, true).symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(NewWorktreeSummaryView::header(Outcome::cancelled, true).symbol, "stop.circle.fill");
}

namespace {

// Whether a visible label below `root` shows a symbol drawn in `color`, and none shows a text
// glyph standing in for one.
::testing::AssertionResult showsDrawnSymbol(QWidget* root, const QColor& color)
{
    bool found = false;
    for (auto* label : root->findChildren<QLabel*>()) {
        // Measured against the window, so labels in a row that the form keeps hidden are skipped.
        if (!label->isVisibleTo(root->window())) continue;
        // The warning sign and the heavy check mark as text. Either one fails the check at once,
        // even if a drawn symbol was found before it.
        for (const QChar glyph : {QChar(0x26A0), QChar(0x2714)}) {
            if (label->text().contains(glyph)) return ::testing::AssertionFailure() << "a glyph in " << label->text().toStdString();
        }
        const bool drawn = !label->pixmap().isNull();
        // The alpha threshold follows the tint: 204 for an opaque colour (255 × 0.8), and less for
        // a translucent one, whose pixels would never reach a fixed high value.
        if (drawn && tandril::testing::isNearColor(tandril::testing::inkOf(label->pixmap().toImage(), int(color.alpha() * 0.8)), color)) {
            found = true;
        }
    }
    if (!found) return ::testing::AssertionFailure() << "no symbol in " << color.name().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(NewWorktreeSheetTest, WarningsAndMessagesShowTheTriangleDrawnInTheirTint)
{
    // `arrange` brings a shown sheet into the state, `where` picks the row that must then hold the
    // symbol, and `color` is the tint expected there.
    struct Case {
        const char* name;
        std::function<void(NewWorktreeSheet&)> arrange;
        std::function<QWidget*(NewWorktreeFormView&)> where;
        QColor color;
    };
    const Case cases[] = {
        {"an invalid configuration", [](NewWorktreeSheet& sheet) {
             // Handed straight to the model, so this case needs neither a Brakel repository nor a
             // read.
             sheet.model()->applyConfigurationLoad(BrakelConfigurationLoad::Invalid{"/p/.brakelrc", "line 1: bad"});
         },
         [](NewWorktreeFormView& form) { return form.invalidConfigurationRow(); }, SharedColors::orange()},
        {"a validation hint", [](NewWorktreeSheet& sheet) { sheet.model()->setNewBranchName("main"); },
         [](NewWorktreeFormView& form) { return form.messageRow(); }, SharedColors::secondaryText()},
        {"a branch in use", [](NewWorktreeSheet& sheet) {
             // The mode comes first, then the fixture's only reference, "main", which the project
             // folder has checked out.
             sheet.model()->setMode(NewWorktreeModel::Mode::existingBranch);
             sheet.model()->selectReference(sheet.model()->destination().preparation.references.front());
         },
         [](NewWorktreeFormView& form) { return form.inUseRow(); }, SharedColors::orange()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, so a row left showing by one can't satisfy the next.
        auto sheet = makeSheet(false);
        sheet->resize(620, 500);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        c.arrange(*sheet);
        tandril::testing::pumpFor(20ms);
        EXPECT_TRUE(showsDrawnSymbol(c.where(*sheet->formView()), c.color));
    }

    // A failed creation's message is red.
    auto failing = makeSheet(false, std::nullopt, [](const WorktreeCreationRequest&, std::stop_token) -> std::string {
        // What the create operation throws comes back as the model's form error, and the message
        // row shows it.
        throw std::runtime_error("fatal: invalid reference");
    });
    failing->show();
    failing->model()->setNewBranchName("topic");
    failing->create();
    ASSERT_TRUE(pumpUntil([&] { return failing->model()->formError().has_value(); }));
    EXPECT_TRUE(showsDrawnSymbol(failing->formView()->messageRow(), SharedColors::failure()));
}

TEST_F(NewWorktreeSheetTest, ALongBootstrapCommandIsCutWithAnEllipsisInsideTheSheet)
{
    BrakelConfiguration configuration;
    std::vector<std::string> arguments;
    // Thirty arguments of this length can't fit on one line of a sheet 620 pixels wide. The short
    // "npm ci" beside them shows that a command that fits is left whole.
    for (int i = 0; i < 30; ++i) arguments.push_back("--workspace=packages/service-" + std::to_string(i));
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci"}}, {"npm", arguments}}};
    fileLoad = BrakelConfigurationLoad::Loaded{configuration};
    auto sheet = makeSheet(true);
    sheet->resize(620, 500);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    ASSERT_TRUE(pumpUntil([&] { return sheet->model()->runSetup(); }));
    tandril::testing::pumpFor(20ms);
    QGroupBox* group = sheet->formView()->setupGroup();
    std::vector<QLabel*> commands;
    for (auto* label : group->findChildren<QLabel*>()) {
        // Picks the command labels out of the group by their text, as it may hold other labels.
        if (label->isVisibleTo(sheet.get()) && label->text().startsWith("npm")) commands.push_back(label);
    }
    // An assertion that ends the test, because the entries are indexed below.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]->text(), "npm ci");
    const QString whole = QString::fromStdString(BrakelBootstrapCommand{"npm", arguments}.displayCommand());
    QLabel* longOne = commands[1];
    EXPECT_TRUE(longOne->text().endsWith(QChar(0x2026))) << longOne->text().toStdString();
    // Without its last character, the ellipsis, the shown text must be an unchanged beginning of
    // the whole command.
    EXPECT_TRUE(whole.startsWith(longOne->text().chopped(1)));
    EXPECT_LE(longOne->fontMetrics().horizontalAdvance(longOne->text()), longOne->contentsRect().width());
    // Both right edges are mapped into the sheet's coordinates, since the label and the group
    // measure from different origins.
    EXPECT_LE(longOne->mapTo(sheet.get(), QPoint(longOne->width(), 0)).x(), group->mapTo(sheet.get(), QPoint(group->width(), 0)).x());
    auto* elided = qobject_cast<ElidedLabel*>(longOne);
    ASSERT_NE(elided, nullptr);
    EXPECT_EQ(elided->fullText(), whole);
    // The long command must not widen the sheet through its layout's minimum size: the width is
    // still the one set above.
    EXPECT_EQ(sheet->width(), 620);
}
