/*
 * Checks the path of the desktop's contrast setting from a D-Bus settings portal, through
 * ContrastPreference, to the badges that the sidebar paints. The portal tests run a fake portal on
 * a private bus and spin the event loop until the preference follows its replies and signals. The
 * sidebar test leaves D-Bus out, sets the preference by hand and compares pictures of rows. The
 * last test replaces the application's hook for following the desktop and looks at the main
 * window's sidebar delegate.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/ShellTestSupport.h"
#include "app/ui/ContrastPreference.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/store/WorkspaceStateStore.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>


namespace tandril {
namespace {

using testing::sidebarPumpUntil;

// A private session bus that tests connect to under names of their own.
struct PrivateBus : testing::PrivateSessionBus {
    // Qt keeps connections by name for the whole process, and asking for a name in use gives back
    // the same connection. Portal and reader therefore need different names to be separate peers
    // on the bus, and each test closes its names with disconnectFromBus.
    QDBusConnection connect(const QString& name) const
    {
        return QDBusConnection::connectToBus(QString::fromStdString(address), name);
    }
};

// The desktop's settings portal, answering for the contrast setting only. It can hold its
// answers back (a slow portal) and can be one that knows only the older Read.
class FakeSettingsPortal : public QDBusVirtualObject {
public:
    explicit FakeSettingsPortal(QDBusConnection bus) : bus_(std::move(bus))
    {
        bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        // Hands calls on this object path to handleMessage, so no methods have to be declared to
        // Qt's meta-object system.
        bus_.registerVirtualObject(path, this);
    }

    // Read when a reply is sent, not when the call arrives, so a held call gets the value current
    // at answerHeld.
    uint contrast = 1;
    bool knowsReadOne = true;
    bool holdsAnswers = false;
    // ReadOne calls waiting for answerHeld. Calls to Read are answered at once, even while
    // holdsAnswers is set.
    std::vector<QDBusMessage> held;
    // Counts each call on the settings interface, those answered with an error included.
    int reads = 0;

    void answerHeld()
    {
        for (const auto& call : held) bus_.send(call.createReply(QVariant::fromValue(QDBusVariant(contrast))));
        held.clear();
    }
    // Only sends the signal and leaves `contrast` as it is, so a later read would still be
    // answered with the old value.
    void announce(const QString& key, uint value)
    {
        auto signal = QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
        signal << appearance << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // False tells Qt that the message was not handled here. It comes before the count, so
        // calls on other interfaces don't show up in `reads`.
        if (message.interface() != interface) return false;
        const auto arguments = message.arguments();
        ++reads;
        // With knowsReadOne off, a ReadOne call fails this test and the one for Read, and ends in
        // the UnknownMethod reply as on a portal without that method.
        if (message.member() == QStringLiteral("ReadOne") && knowsReadOne) {
            if (arguments.size() != 2 || arguments[0].toString() != appearance || arguments[1].toString() != "contrast") {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "Not found"));
            } else if (holdsAnswers) {
                held.push_back(message);
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(contrast))));
            }
        } else if (message.member() == QStringLiteral("Read")) {
            // The older method wraps the value in one more variant.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(contrast))))));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
        }
        // True also for errors and held calls: the reply is already sent or will come from
        // answerHeld, and Qt must not add one of its own.
        return true;
    }

private:
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearance = QStringLiteral("org.freedesktop.appearance");
    QDBusConnection bus_;
};

TEST(ContrastPreferenceTest, PortalValues)
{
    const struct {
        const char* name;
        QVariant value;
        // Empty means that the value is no contrast setting at all, which differs from a definite
        // false: the number 7 gives false, the text "1" gives nothing.
        std::optional<bool> increased;
    } cases[] = {
        {"higher contrast", QVariant(1u), true},
        {"no preference", QVariant(0u), false},
        {"an unknown number", QVariant(7u), false},
        {"wrapped once", QVariant::fromValue(QDBusVariant(1u)), true},
        {"wrapped twice", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), true},
        {"text", QVariant(QStringLiteral("1")), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ContrastPreference::fromPortalValue(c.value), c.increased) << c.name;
}

TEST(ContrastPreferenceTest, ReadsThePortalWithoutWaitingAndFollowsItsChanges)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    {
        // The inner scope destroys the portal and the preference, with their use of the
        // connections, before the names are disconnected below.
        FakeSettingsPortal portal(bus.connect(QStringLiteral("tandril-contrast-portal")));
        portal.holdsAnswers = true;
        ContrastPreference preference;
        std::vector<bool> changes;
        // Connected before followPortal so that the very first change is recorded too.
        QObject::connect(&preference, &ContrastPreference::changed, [&](bool increased) { changes.push_back(increased); });
        preference.followPortal(bus.connect(QStringLiteral("tandril-contrast-reader")));
        // The call went out and is not answered yet: the window goes on with standard contrast.
        ASSERT_TRUE(sidebarPumpUntil([&] { return portal.held.size() == 1; }));
        EXPECT_FALSE(preference.isIncreased());
        portal.answerHeld();
        ASSERT_TRUE(sidebarPumpUntil([&] { return preference.isIncreased(); }));

        // The desktop changes it; other appearance settings are not the contrast.
        portal.announce(QStringLiteral("color-scheme"), 0);
        portal.announce(QStringLiteral("contrast"), 0);
        ASSERT_TRUE(sidebarPumpUntil([&] { return !preference.isIncreased(); }));
        portal.announce(QStringLiteral("contrast"), 1);
        ASSERT_TRUE(sidebarPumpUntil([&] { return preference.isIncreased(); }));
        // The held answer of 1 gives true, the announced 0 false and the announced 1 true. The
        // standard contrast at the start is not reported as a change.
        EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tandril-contrast-portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tandril-contrast-reader"));
}

TEST(ContrastPreferenceTest, AnOlderPortalIsReadThroughReadAndNoPortalMeansStandard)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    {
        // No portal on the bus: the read fails quietly.
        ContrastPreference alone;
        alone.followPortal(bus.connect(QStringLiteral("tandril-contrast-alone")));
        // A fixed wait, because a failed read leaves nothing to wait for: the preference just
        // stays as it was.
        QTest::qWait(50);
        EXPECT_FALSE(alone.isIncreased());

        FakeSettingsPortal portal(bus.connect(QStringLiteral("tandril-contrast-old-portal")));
        portal.knowsReadOne = false;
        ContrastPreference preference;
        preference.followPortal(bus.connect(QStringLiteral("tandril-contrast-old-reader")));
        ASSERT_TRUE(sidebarPumpUntil([&] { return preference.isIncreased(); }));
        EXPECT_EQ(portal.reads, 2); // ReadOne, then Read
    }
    for (const char* name : {"tandril-contrast-alone", "tandril-contrast-old-portal", "tandril-contrast-old-reader"}) {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }
}

TEST(SidebarContrastTest, BadgesAreOutlinedWhileTheDesktopAsksForMoreContrast)
{
    WorkspaceSidebarModel model;
    WorkspaceSidebarView view(model);
    SidebarInputs inputs;
    Repository brakel = testing::sidebarRepository("brakel", true);
    auto gone = testing::sidebarWorktree("/wt/brakel/gone", "gone");
    gone.branchMetadata = WorktreeBranchMetadata{};
    // A remote branch that is gone is what gives this row its stale badge.
    gone.branchMetadata->remoteBranch = RemoteBranchState::deleted;
    inputs.repositories = {brakel};
    inputs.worktreesByRepositoryID[brakel.id] = {testing::sidebarWorktree("/src/brakel", "main", true), gone};
    // A fixed clock keeps anything drawn from the current time equal in all pictures, which are
    // compared pixel by pixel.
    view.setClock([] { return Date(std::chrono::seconds(1'800'000'000)); });
    view.setInputs(inputs);
    ContrastPreference preference;
    view.setContrastPreference(&preference);
    view.resize(280, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto& outline = view.outline();
    auto& rows = outline.outlineModel();
    // Repaints at once and grabs just the row's rectangle, looked up afresh on each call, so a
    // picture shows the state at that moment.
    auto picture = [&](const SidebarContentID& id) {
        outline.viewport()->repaint();
        return outline.viewport()->grab(outline.visualRect(rows.indexFor(id))).toImage();
    };
    const auto header = SidebarContentID::repository(brakel.id);
    const auto stale = SidebarContentID::worktree("/wt/brakel/gone");
    ASSERT_TRUE(rows.indexFor(stale).isValid());
    const QImage headerBefore = picture(header);
    const QImage staleBefore = picture(stale);

    // The desktop's preference changes; the sidebar is not told by anyone else.
    preference.setIncreased(true);
    const QImage headerOutlined = picture(header);
    const QImage staleOutlined = picture(stale);
    EXPECT_NE(headerOutlined, headerBefore); // the Brakel badge
    EXPECT_NE(staleOutlined, staleBefore);   // the stale badge
    // Only the badge changes: the row's leading half stays as it was.
    const QRect leading(0, 0, staleBefore.width() / 2, staleBefore.height());
    EXPECT_EQ(staleOutlined.copy(leading), staleBefore.copy(leading));

    // Turning the preference off must bring back exactly the first pictures, with no trace of the
    // outline left.
    preference.setIncreased(false);
    EXPECT_EQ(picture(header), headerBefore);
    EXPECT_EQ(picture(stale), staleBefore);

    // A sidebar given a preference that already asks for more starts outlined.
    WorkspaceSidebarModel otherModel;
    WorkspaceSidebarView other(otherModel);
    // Set before the handover, so no change signal follows and the view has to take up the current
    // value by itself.
    preference.setIncreased(true);
    other.setContrastPreference(&preference);
    EXPECT_TRUE(other.outline().delegate().isIncreasedContrast());
}

// The application builds the one preference and hands it to the main window's sidebar.
struct ContrastApplicationTest : testing::ShellFixture {};

TEST_F(ContrastApplicationTest, TheDesktopsPreferenceReachesTheMainWindowsSidebar)
{
    auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt, nullptr);
    // Set before the application is built. The factory ignores its argument and always returns
    // this one store, kept under the fixture's own path.
    Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
    ContrastPreference* desktop = nullptr;
    Application::Services services;
    services.makeUpdater = [](UpdaterDelegate&) { return nullptr; };
    services.makeLiveServices = [] { return testing::testLiveServices(); };
    // Stands in for following the real desktop: it keeps a pointer to the application's preference
    // and asks for more contrast before the window is shown.
    services.followDesktopContrast = [&](ContrastPreference& preference) {
        desktop = &preference;
        preference.setIncreased(true);
    };
    Application application(services);
    application.start();
    ASSERT_NE(desktop, nullptr);
    application.showMainWindow();
    auto* view = qobject_cast<WorkspaceView*>(application.mainWindow()->contentWidget());
    ASSERT_NE(view, nullptr);
    const SidebarDelegate& delegate = view->sidebar()->outline().delegate();
    EXPECT_TRUE(delegate.isIncreasedContrast());
    // Changed through the kept pointer while the window is up. The delegate must follow at once,
    // as no event loop runs before the check.
    desktop->setIncreased(false);
    EXPECT_FALSE(delegate.isIncreasedContrast());
}

} // namespace
} // namespace tandril
