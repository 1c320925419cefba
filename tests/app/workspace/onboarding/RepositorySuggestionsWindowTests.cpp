#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/commands/WorkspaceDetailView.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "support/GitTestRepository.h"

#include <QApplication>
#include <QPushButton>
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

} // namespace
} // namespace tandril
