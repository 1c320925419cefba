/*
 * Drives a MainWindow over a shared workspace value whose persistence key fails on demand, and
 * checks which content the window shows: the workspace, load recovery or save recovery. The tests
 * set the key's failure flags, wrap the key with SharedValue::forKey, build the window on the
 * result and pump the event loop until the content follows. Recovery runs the failed operation
 * again on the same key, so a flag has to be cleared before the retry that is meant to succeed.
 */
#include "app/MainWindow.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "app/shell/ShellTestSupport.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// A workspace key whose loads and saves fail while told to.
class ScriptedKey final : public TypedPersistenceKey<WorkspaceDatabaseState> {
public:
    ScriptedKey() : TypedPersistenceKey(WorkspaceDatabaseState{}) {}
    QString identity() const override { return QStringLiteral("test:scripted-workspace"); }
    Value load() override
    {
        ++loads;
        // The text is read at the moment of the throw, so changing loadFailure between two
        // attempts lets a test tell which attempt the view is reporting.
        if (failLoads) throw std::runtime_error(loadFailure);
        return stored;
    }
    void save(const Value& value) override
    {
        ++saves;
        // Thrown before stored is assigned, so a failed save leaves the last saved state in place.
        if (failSaves) throw std::runtime_error("cannot save");
        stored = std::any_cast<WorkspaceDatabaseState>(value);
    }
    bool failLoads = false;
    std::string loadFailure = "cannot load";
    bool failSaves = false;
    int loads = 0;
    int saves = 0;
    WorkspaceDatabaseState stored;
};

struct MainWindowFixture : tandril::testing::ShellFixture {
    tandril::testing::FakeUpdaters updaters;
    // Declared after updaters because its initializer calls their factory; members are built in
    // declaration order.
    TandrilUpdateManager updates{std::nullopt, &UserDefaults::open, std::nullopt, updaters.factory()};
    std::shared_ptr<WorkspaceStateStore> store =
        std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
    std::shared_ptr<ScriptedKey> key = std::make_shared<ScriptedKey>();
    TipEngine tips{&UserDefaults::open};
    FocusedWorkspaceCommandActions commandActions;
    ShellServices shell() { return {updates, tips, commandActions}; }
};

Repository repository(const std::string& name)
{
    // Each call draws a new id, so two calls with the same name give different repositories.
    // "alpha" gets the path /src/alpha.
    return Repository(Uuid::random(), name, "/src/" + name);
}

} // namespace

TEST_F(MainWindowFixture, ASaveFailureReplacesTheWorkspaceUntilAResaveSucceeds)
{
    auto state = SharedValue::forKey(key);
    MainWindow window(state, store, shell(), tandril::testing::testLiveServices());
    ASSERT_EQ(window.content(), MainWindow::Content::workspace);
    // A QPointer turns null when the widget is destroyed, which the end of the test relies on to
    // see that the old view is gone.
    QPointer<QWidget> first = window.contentWidget();

    // A re-render while healthy keeps the workspace view it has.
    window.render();
    EXPECT_EQ(window.contentWidget(), first);

    key->failSaves = true;
    // There is no render() call after this: the window has to react to the failed save by itself
    // while the event loop runs.
    state->set(WorkspaceDatabaseState{{repository("alpha")}, {}, {}});
    ASSERT_TRUE(pumpUntil([&] { return window.content() == MainWindow::Content::saveRecovery; }));
    auto* recovery = qobject_cast<WorkspaceStateRecoveryView*>(window.contentWidget());
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->operation(), WorkspaceStateRecoveryView::Operation::save);

    recovery->retry();
    // The attempt has to end before the check below, which would otherwise hold merely because
    // nothing had happened yet.
    ASSERT_TRUE(pumpUntil([&] { return !recovery->isWorking(); }));
    EXPECT_EQ(window.contentWidget(), recovery) << "a failed re-save keeps the recovery view";

    key->failSaves = false;
    recovery->retry();
    ASSERT_TRUE(pumpUntil([&] { return window.content() == MainWindow::Content::workspace; }));
    // The old view may outlive the switch of content, so its deletion gets a wait of its own.
    EXPECT_TRUE(pumpUntil([&] { return first.isNull(); })) << "the workspace comes back as a new view";
    ASSERT_EQ(key->stored.repositories.size(), 1u);
    EXPECT_EQ(key->stored.repositories.front().name, "alpha");
}

TEST_F(MainWindowFixture, ALoadFailureWinsOverASaveFailure)
{
    key->failLoads = true;
    key->failSaves = true;
    auto state = SharedValue::forKey(key);
    // Setting a value after the failed load makes the key save as well, so both errors come to
    // stand at once.
    state->set(WorkspaceDatabaseState{});
    MainWindow window(state, store, shell(), tandril::testing::testLiveServices());
    // With only one error in place, the window would have no choice to make and the test would
    // prove nothing about precedence.
    ASSERT_TRUE(pumpUntil([&] { return state->loadError() && state->saveError(); }));
    window.render();
    EXPECT_EQ(window.content(), MainWindow::Content::loadRecovery);

    // failSaves stays true, so mending the load must uncover the save failure and not the
    // workspace.
    key->failLoads = false;
    auto* recovery = qobject_cast<WorkspaceStateRecoveryView*>(window.contentWidget());
    ASSERT_TRUE(recovery);
    recovery->retry();
    // The load is mended; the save failure still stands and now shows.
    ASSERT_TRUE(pumpUntil([&] { return window.content() == MainWindow::Content::saveRecovery; }));
}

// A retry that fails another way names its own cause in the main text, not the first one's.
TEST_F(MainWindowFixture, TheRecoveryViewNamesTheFailureOfTheLatestAttempt)
{
    key->failLoads = true;
    key->loadFailure = "the disk is full";
    auto state = SharedValue::forKey(key);
    MainWindow window(state, store, shell(), tandril::testing::testLiveServices());
    window.resize(1120, 700);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.content() == MainWindow::Content::loadRecovery; }));
    auto* recovery = qobject_cast<WorkspaceStateRecoveryView*>(window.contentWidget());
    ASSERT_TRUE(recovery);
    ASSERT_TRUE(pumpUntil([&] { return recovery->errorLabel()->text() == "the disk is full"; }))
        << recovery->errorLabel()->text().toStdString();

    key->loadFailure = "permission denied";
    // Clicks the real button, so its connection to the retry is tested too.
    QTest::mouseClick(recovery->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !recovery->isWorking(); }));
    EXPECT_EQ(window.contentWidget(), recovery);
    EXPECT_TRUE(pumpUntil([&] { return recovery->errorLabel()->text() == "permission denied"; }))
        << recovery->errorLabel()->text().toStdString();
    EXPECT_EQ(recovery->actionErrorLabel()->text(), "permission denied");
}
