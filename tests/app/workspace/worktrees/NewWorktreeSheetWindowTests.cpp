// The new-worktree sheet as the window presents it, over real repositories, driven with real
// clicks and key presses.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/worktrees/NewWorktreeFormView.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "app/workspace/worktrees/SearchableBranchPicker.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::pumpUntil;
using namespace std::chrono_literals;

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
        return QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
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

} // namespace
} // namespace tandril
