#include "app/Application.h"
#include "../KeysToTheFront.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/commands/WorkspaceDetailView.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "support/GitTestRepository.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::pumpUntil;

// The real application over an empty workspace, offered one repository that an agent worked in
// (so it is ticked from the start).
struct SuggestionsInTheMainWindow : testing::ShellFixture {
    testing::GitSandbox sandbox;
    testing::FakeUpdaters updaters;
    std::string main = sandbox.makeRepository("repo");
    std::shared_ptr<WorkspaceStateStore> store =
        std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);

    SuggestionsInTheMainWindow()
    {
        Dependencies::set(WorkspaceStateStoreFactory{[this](const std::string&) { return store; }});
    }

    Application::Services services()
    {
        auto made = testing::sandboxApplicationServices(sandbox, updaters);
        RepositorySuggestion offered;
        offered.name = "repo";
        offered.path = main;
        offered.gitCommonDirectoryPath = main + "/.git";
        offered.sources = {RepositorySuggestion::Source::claude};
        offered.chatCount = 3;
        made.makeLiveServices = [live = made.makeLiveServices, offered] {
            LiveServices services = live();
            auto data = std::make_shared<WorkspaceDataClient>(*services.dataClient);
            data->repositorySuggestions = [offered](std::stop_token) { return std::vector{offered}; };
            services.dataClient = data;
            return services;
        };
        return made;
    }

    // Whether the stored panes, read afresh, give the sidebar no width (as once it is hidden).
    static bool storedSidebarHidden()
    {
        QSplitter panes;
        for (int i = 0; i < 3; ++i) panes.addWidget(new QWidget);
        const QByteArray stored = UserDefaults::open()->value(QString::fromLatin1(WorkspaceView::splitterStateKey)).toByteArray();
        return panes.restoreState(stored) && panes.sizes().value(0) == 0;
    }
};

// Return adds the ticked repositories as soon as the list shows, wherever the focus landed when
// the window opened: the user has not clicked into the page.
TEST_F(SuggestionsInTheMainWindow, ReturnAddsTheTickedRepositoriesWithoutAClickIntoThePage)
{
    Application application(services());
    application.start();
    WorkspaceView* view = testing::shownWorkspace(application);
    ASSERT_TRUE(view);
    MainWindow* window = application.mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    RepositorySuggestionsView* suggestions = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        suggestions = qobject_cast<RepositorySuggestionsView*>(view->worktreeDetail()->suggestionsView());
        return suggestions && suggestions->display() == RepositorySuggestionsView::Display::list &&
               suggestions->addButton()->isEnabled();
    }));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_FALSE(suggestions->isAncestorOf(focus)) << "the focus is already in the page";

    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return store->load().repositories.size() == 1; }));
    EXPECT_EQ(store->load().repositories[0].name, "repo");
}

// A window that becomes active with no focus widget (at start, or back from another window after
// a click left the keyboard nowhere) gives the focus to the first widget that takes Tab. That was
// the toolbar's Hide Sidebar (the user's first Space hid the sidebar and stored its width of zero),
// or else the sidebar's filter field.
TEST_F(SuggestionsInTheMainWindow, KeysPressedAsTheWindowComesUpOrBackHideNoPane)
{
    Application application(services());
    application.start();
    WorkspaceView* view = testing::shownWorkspace(application);
    ASSERT_TRUE(view);
    MainWindow* window = application.mainWindow();
    auto settled = [&] { return !view->renderScheduler().isScheduled(); };
    QWidget elsewhere;
    elsewhere.resize(200, 100);

    const struct {
        const char* name;
        bool comesBack;
    } cases[] = {
        {"the window as it first comes up", false},
        {"the window back from another one, no widget focused", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.comesBack) {
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            elsewhere.show();
            elsewhere.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(pumpUntil(settled));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused != static_cast<QWidget*>(view->toolbar()->sidebarButton()) && !qobject_cast<QLineEdit*>(focused))
            << "the focus is on " << tandril::testing::focusDescription();
        tandril::testing::typeToTheFront(QStringLiteral(" q "));
        ASSERT_TRUE(pumpUntil(settled));
        EXPECT_TRUE(view->sidebarVisible());
        EXPECT_TRUE(view->inspectorVisible());
        finishStorageWrites();
        EXPECT_FALSE(storedSidebarHidden());
    }
}

// "Add N Repositories" is disabled while it adds, and the page goes once the workspace holds
// repositories. Disabled or hidden under the focus (clicked, or Space on it), it used to hand the
// focus to the next control of the window, the toolbar's Hide Sidebar button: the next Space hid
// the sidebar, and its width of zero was stored.
TEST_F(SuggestionsInTheMainWindow, KeysPressedRightAfterAddingTheTickedRepositoriesChangeNoStoredValue)
{
    Application application(services());
    application.start();
    WorkspaceView* view = testing::shownWorkspace(application);
    ASSERT_TRUE(view);
    MainWindow* window = application.mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto type = &tandril::testing::typeToTheFront;
    const auto focusName = &tandril::testing::focusDescription;
    auto settled = [&] { return !view->renderScheduler().isScheduled(); };

    enum class Gesture { click, spaceOnAdd, returnInTheList };
    const struct {
        const char* name;
        Gesture gesture;
    } cases[] = {
        {"Add clicked", Gesture::click},
        {"Space on a focused Add", Gesture::spaceOnAdd},
        {"Return in the list of ticked repositories", Gesture::returnInTheList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositorySuggestionsView* suggestions = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            suggestions = qobject_cast<RepositorySuggestionsView*>(view->worktreeDetail()->suggestionsView());
            return suggestions && suggestions->display() == RepositorySuggestionsView::Display::list &&
                   suggestions->addButton()->isEnabled() && settled();
        }));
        ASSERT_TRUE(view->sidebarVisible());
        ASSERT_FALSE(storedSidebarHidden());
        QPushButton* add = suggestions->addButton();
        QWidget* pressed = c.gesture == Gesture::returnInTheList ? static_cast<QWidget*>(suggestions->listView()) : add;
        if (c.gesture == Gesture::click) {
            QTest::mouseClick(add, Qt::LeftButton);
        } else {
            pressed->setFocus(Qt::TabFocusReason); // as Tab leaves it
            ASSERT_EQ(QApplication::focusWidget(), pressed);
            QTest::keyClick(QGuiApplication::focusWindow(), c.gesture == Gesture::spaceOnAdd ? Qt::Key_Space : Qt::Key_Return);
        }
        type(QStringLiteral(" q"));
        EXPECT_TRUE(view->sidebarVisible()) << "keys at once";
        // Once the repository is in and the page has gone.
        ASSERT_TRUE(pumpUntil([&] {
            return store->load().repositories.size() == 1 && !view->worktreeDetail()->suggestionsView() && settled();
        }));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(!focused || focused == pressed) << "the focus is on " << focusName();
        type(QStringLiteral(" q"));
        EXPECT_TRUE(view->sidebarVisible()) << "keys after the page went";
        // Stored once a collapse has run its course.
        ASSERT_TRUE(pumpUntil([&] { return settled() && storedSidebarHidden() == !view->sidebarVisible(); }));
        EXPECT_TRUE(view->sidebarVisible());
        EXPECT_FALSE(storedSidebarHidden());
        const auto repositories = store->load().repositories;
        ASSERT_EQ(repositories.size(), 1u);
        EXPECT_EQ(repositories[0].name, "repo");

        // The workspace empty again, for the next case: a fresh page offers the folder again.
        view->coordinator().removeRepository(repositories[0].id);
        ASSERT_TRUE(pumpUntil([&] { return store->load().repositories.empty(); }));
    }
}

} // namespace
} // namespace tandril
