// A menu held open while the window renders (git changed a worktree, the model followed) keeps
// its items: the highlighted one stays highlighted, and Return chooses it.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/shell/TandrilCommands.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/PathForm.h"
#include "core/WorkspaceSelection.h"
#include "support/GitTestRepository.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

// Runs the whole Application over a sandboxed git and looks up its live menus by title. The
// application is declared after the sandbox, updaters and store, so it is destroyed before them.
// view is a borrowed pointer into the application's window.
struct OpenMenus : tandril::testing::ShellFixture {
    tandril::testing::GitSandbox sandbox;
    tandril::testing::FakeUpdaters updaters;
    std::shared_ptr<WorkspaceStateStore> store;
    std::unique_ptr<Application> application;
    WorkspaceView* view = nullptr;

    void openWorkspace()
    {
        store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
        // Set before the Application is built, so that it gets this store whatever argument it
        // passes to the factory. The window and selection() then find the shared selection through
        // the same file.
        Dependencies::set(WorkspaceStateStoreFactory{[made = store](const std::string&) { return made; }});
        application = std::make_unique<Application>(tandril::testing::sandboxApplicationServices(sandbox, updaters));
        application->start();
        application->setReachableByAnotherStart(true);
        view = tandril::testing::shownWorkspace(*application);
        ASSERT_TRUE(view);
    }
    std::shared_ptr<SharedValue> selection() const
    {
        // Reaches the value the window itself uses: set() moves the window's selection, and get()
        // shows what a menu item chose.
        return sharedWorkspaceSelection(store->legacyFileURL(), std::optional<Uuid>());
    }
    std::vector<RepositorySwitchItem> published() const
    {
        const auto& current = application->commandActions().current();
        // With no current actions the list is empty, so a wait on its size goes on pumping.
        return current ? current->repositorySwitchItems : std::vector<RepositorySwitchItem>{};
    }
    QMenu* menuBarMenu(const QString& title) const
    {
        for (QAction* action : application->mainWindow()->menuBar()->actions()) {
            // The text must match exactly; a mnemonic ampersand in the title would count as a
            // difference.
            if (action->menu() && action->text() == title) return action->menu();
        }
        return nullptr;
    }
    QMenu* switchMenu() const
    {
        QMenu* repository = menuBarMenu(QStringLiteral("Repository"));
        // Without a Repository menu the loop runs over an empty list and the result is null.
        for (QAction* action : repository ? repository->actions() : QList<QAction*>{}) {
            if (action->menu() && action->text() == QStringLiteral("Switch Worktree")) return action->menu();
        }
        return nullptr;
    }
    // A key as the user types it: to the open popup, which has the keyboard.
    static void press(Qt::Key key)
    {
        // The popup comes first because focusWidget() can still name the widget beneath an open
        // menu.
        QWidget* keyboard = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        ASSERT_TRUE(keyboard);
        QTest::keyClick(keyboard, key);
    }
    // Clicks Repository in the menu bar, walks down to Switch Worktree with the arrow keys and
    // opens it with Right, as a user at the keyboard does.
    QMenu* openSwitchMenu() const
    {
        QMenuBar* bar = application->mainWindow()->menuBar();
        QMenu* repository = menuBarMenu(QStringLiteral("Repository"));
        QMenu* submenu = switchMenu();
        if (!repository || !submenu) return nullptr;
        // actionGeometry() is in the menu bar's own coordinates, which is what mouseClick expects
        // for that widget.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(repository->menuAction()).center());
        if (!pumpUntil([&] { return repository->isVisible(); })) return nullptr;
        // The limit of 20 steps ends the walk if the submenu's entry is never reached; the final
        // wait then fails and the caller gets null.
        for (int step = 0; step < 20 && repository->activeAction() != submenu->menuAction(); ++step) {
            press(Qt::Key_Down);
        }
        press(Qt::Key_Right);
        // Being visible is not enough: an item must be highlighted too, so that the caller's next
        // Down moves on from it.
        return pumpUntil([&] { return submenu->isVisible() && submenu->activeAction(); }) ? submenu : nullptr;
    }
};

} // namespace

TEST_F(OpenMenus, TheOpenSwitchSubmenuKeepsItsHighlightAcrossARenderAndReturnChoosesIt)
{
    const std::string folder = sandbox.makeRepository("switch");
    // Together with the main folder this makes three worktrees: switch, switch-one and switch-two.
    for (const char* name : {"one", "two"}) {
        sandbox.git(folder, {"worktree", "add", "-b", name, sandbox.path(std::string("switch-") + name)});
    }
    openWorkspace();
    ASSERT_TRUE(tandril::testing::importFolder(*view, folder));
    const Repository repository = view->coordinator().repositories().front();

    struct Case {
        const char* name;
        // What git does while the menu is open, and when the window has seen it.
        std::function<void(OpenMenus&)> change;
        std::function<bool(OpenMenus&)> seen;
    };
    // Gives the head the model holds for a worktree, or nullopt when the repository or the path is
    // not in the model.
    const auto headOf = [](OpenMenus& test, const Repository& repository, const std::string& path) {
        const auto& all = test.view->model().worktreesByRepositoryID();
        const auto found = all.find(repository.id);
        if (found == all.end()) return std::optional<std::string>();
        for (const auto& worktree : found->second) {
            if (worktree.path == path) return worktree.head;
        }
        return std::optional<std::string>();
    };
    std::optional<std::string> headBefore;
    const Case cases[] = {
        {"a commit in another worktree: the same items",
         [&](OpenMenus& test) {
             // Read before the commit, since the change counts as seen once the model's head
             // differs from this one. The variable lives outside the table because both functions
             // of the case share it.
             headBefore = headOf(test, repository, test.sandbox.path("switch-two"));
             test.sandbox.commit(test.sandbox.path("switch-two"), "change.txt");
         },
         [&](OpenMenus& test) { return headOf(test, repository, test.sandbox.path("switch-two")) != headBefore; }},
        {"a worktree added outside: one item more",
         [](OpenMenus& test) {
             // The three worktrees become four, which is the count that the check below waits for.
             test.sandbox.git(test.sandbox.path("switch"), {"worktree", "add", "-b", "three", test.sandbox.path("switch-three")});
         },
         [](OpenMenus& test) { return test.published().size() == 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Return in the previous case moved the selection, so each case starts again from the main
        // folder, whose item comes first.
        selection()->set(WorkspaceSelection{repository.id, folder});
        application->mainWindow()->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == application->mainWindow(); }));
        ASSERT_TRUE(pumpUntil([&] {
            const auto items = published();
            return items.size() >= 3 && items.front().isSelected;
        }, 20s));

        QMenu* submenu = openSwitchMenu();
        ASSERT_TRUE(submenu) << "the submenu did not open";
        // Moves off the item highlighted on opening. The highlight must not be on the first item,
        // or a render that reset it to the top would go unnoticed.
        press(Qt::Key_Down);
        QAction* highlighted = submenu->activeAction();
        ASSERT_TRUE(highlighted);
        // The text is copied because a render might replace the action; afterwards the highlight
        // is compared by title, not by pointer.
        const QString title = highlighted->text();
        ASSERT_NE(title, submenu->actions().front()->text());

        int renders = 0;
        // The window publishes its command actions as it renders, so each notification counts as a
        // render.
        const int observation = application->commandActions().observe([&] { ++renders; });
        c.change(*this);
        ASSERT_TRUE(pumpUntil([&] { return c.seen(*this); }, 20s)) << "the window never heard of it";
        // The render that follows the model, and any after it.
        tandril::testing::pumpFor(300ms);
        // The observer holds a reference to the local counter, so it is removed once the count is
        // complete.
        application->commandActions().unobserve(observation);
        // Had nothing rendered, the highlight would have survived without being put to the test.
        ASSERT_GT(renders, 0) << "nothing rendered while the menu was open";

        ASSERT_TRUE(submenu->isVisible()) << "the render closed the menu";
        // press() sends keys to the active popup, so this also ensures that Return reaches the
        // submenu.
        ASSERT_EQ(QApplication::activePopupWidget(), submenu) << "another popup took the keyboard from the menu";
        ASSERT_TRUE(submenu->activeAction()) << "the render dropped the highlight";
        EXPECT_EQ(submenu->activeAction()->text(), title);
        press(Qt::Key_Return);
        // Item titles are folder names: "switch-two" becomes the sandbox path of that worktree,
        // which is also its id in the selection.
        const std::string chosen = sandbox.path(title.toStdString());
        EXPECT_TRUE(pumpUntil([&] { return selection()->get<WorkspaceSelection>().worktreeID == chosen; }))
            << "Return chose nothing";
        // Both levels must be closed before the next case, which opens them again with a click in
        // the menu bar.
        EXPECT_TRUE(pumpUntil([&] { return !submenu->isVisible() && !menuBarMenu(QStringLiteral("Repository"))->isVisible(); }));
    }
    // Closed, the menu lists what git has now.
    EXPECT_TRUE(pumpUntil([&] { return switchMenu()->actions().size() == 4; }));
}
