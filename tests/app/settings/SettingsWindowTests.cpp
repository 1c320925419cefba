/*
 * Checks the tabbed settings window together with the stored request that tells it which pane to
 * show. A request puts the raw name of a pane under one key of the defaults; the window takes it
 * while opening, or at once if it is already open, and the key is gone afterwards. The fixture
 * builds its window only on demand, so a test can place a request before or after the window
 * exists. settle() stands between an action and its checks, because the opening window looks for a
 * request only after show() has returned.
 */
#include "app/settings/SettingsTestSupport.h"

#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

struct SettingsWindowTest : SettingsFixture {
    std::unique_ptr<SettingsWindow> window;

    SettingsWindow& open()
    {
        // A window that exists is shown again and not rebuilt; a test that needs a new one resets
        // the pointer first.
        if (!window) window = std::make_unique<SettingsWindow>(windowServices());
        window->show();
        settle();
        return *window;
    }
    bool requestStored() const { return defaults()->contains(QLatin1String(SettingsPaneRequests::pendingPaneKey)); }
    // Goes around requestPane(), which takes enum values only, so that a name matching no pane can
    // be stored.
    void storeRaw(const QString& raw) const
    {
        defaults()->setValue(QLatin1String(SettingsPaneRequests::pendingPaneKey), raw);
    }
    // Destroys the window while the base fixture, which supplied its services, is still whole.
    ~SettingsWindowTest() override { window.reset(); }
};

TEST_F(SettingsWindowTest, HasTheFivePanesInOrder)
{
    SettingsWindow& settings = open();
    ASSERT_EQ(settings.tabs()->count(), 5);
    QStringList titles;
    for (int i = 0; i < 5; ++i) titles << settings.tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"General", "Worktrees", "Terminal", "Tools", "Accounts"}));
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(settings.pane(TandrilSettingsPane::general)));
    EXPECT_TRUE(qobject_cast<WorktreeDefaultsSettingsView*>(settings.pane(TandrilSettingsPane::worktrees)));
    EXPECT_GE(settings.minimumWidth(), 860);
    EXPECT_GE(settings.minimumHeight(), 560);
}

TEST_F(SettingsWindowTest, RawValuesAreExactAndCaseSensitive)
{
    // The round trip also shows that no two of these panes share a raw value, since one of them
    // would come back as the other.
    for (TandrilSettingsPane pane : allSettingsPanes) {
        EXPECT_EQ(settingsPaneFromRawValue(settingsPaneRawValue(pane)), pane);
    }
    EXPECT_EQ(settingsPaneFromRawValue("Tools"), std::nullopt);
    EXPECT_EQ(settingsPaneFromRawValue(""), std::nullopt);
    EXPECT_EQ(settingsPaneRawValue(TandrilSettingsPane::accounts), "accounts");
}

// Each sequence: what happens before the window opens, what after, and the pane it shows.
TEST_F(SettingsWindowTest, PendingPaneSequences)
{
    struct Case {
        const char* name;
        // An empty function stands for "nothing to do". The loop tests it before the call, since
        // calling an empty std::function throws.
        std::function<void(SettingsWindowTest&)> beforeOpening;
        std::function<void(SettingsWindowTest&)> afterOpening;
        TandrilSettingsPane expected;
    };
    const std::vector<Case> cases = {
        {"no request", {}, {}, TandrilSettingsPane::general},
        {"a request, then open", [](auto&) { SettingsPaneRequests::requestPane(TandrilSettingsPane::tools); }, {},
         TandrilSettingsPane::tools},
        {"two requests while closed: the later one",
         [](auto&) {
             SettingsPaneRequests::requestPane(TandrilSettingsPane::tools);
             SettingsPaneRequests::requestPane(TandrilSettingsPane::terminal);
         },
         {}, TandrilSettingsPane::terminal},
        {"an unknown stored name", [](SettingsWindowTest& t) { t.storeRaw("Accounts"); }, {},
         TandrilSettingsPane::general},
        {"a request while open switches at once", {},
         [](auto&) { SettingsPaneRequests::requestPane(TandrilSettingsPane::accounts); },
         TandrilSettingsPane::accounts},
        {"a hand-picked tab stays on an announcement without a request", {},
         [](SettingsWindowTest& t) {
             // Index 1 is Worktrees. No key is stored, so the signal finds nothing to take and
             // must not send the window back to General.
             t.window->tabs()->tabBar()->setCurrentIndex(1);
             emit SettingsPaneRequests::shared().paneRequested();
         },
         TandrilSettingsPane::worktrees},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this and the reset of the window, a case would start from the pane or request of
        // the one before it.
        defaults()->remove(QLatin1String(SettingsPaneRequests::pendingPaneKey));
        window.reset();
        if (c.beforeOpening) c.beforeOpening(*this);
        open();
        if (c.afterOpening) c.afterOpening(*this);
        settle();
        EXPECT_EQ(window->selectedPane(), c.expected);
        EXPECT_EQ(window->tabs()->currentIndex(), static_cast<int>(c.expected));
        // Holds for the unknown name as well: "Accounts" selects nothing but is still removed.
        EXPECT_FALSE(requestStored());
    }
}

TEST_F(SettingsWindowTest, ARequestArrivingWhileTheWindowOpensIsKept)
{
    window = std::make_unique<SettingsWindow>(windowServices());
    window->show();
    // Before the opening turn has looked for a request, another part asks for Accounts.
    SettingsPaneRequests::requestPane(TandrilSettingsPane::accounts);
    settle();
    EXPECT_EQ(window->selectedPane(), TandrilSettingsPane::accounts);
    EXPECT_FALSE(requestStored());
}

TEST_F(SettingsWindowTest, ClosedWindowLeavesTheRequestForTheNextOpening)
{
    SettingsPaneRequests::requestPane(TandrilSettingsPane::worktrees);
    EXPECT_EQ(defaults()->value(QLatin1String(SettingsPaneRequests::pendingPaneKey)).toString(), "worktrees");
    EXPECT_EQ(SettingsPaneRequests::takePendingPane(), TandrilSettingsPane::worktrees);
    // Taking a request removes it, so the second call finds none.
    EXPECT_EQ(SettingsPaneRequests::takePendingPane(), std::nullopt);
}

TEST_F(SettingsWindowTest, RequestAndOpenAsksTheApplicationToOpenTheWindow)
{
    int opens = 0;
    // The connection has no context object that would end it, and the lambda refers to a local, so
    // it is cut by hand below.
    auto connection = QObject::connect(&SettingsPaneRequests::shared(), &SettingsPaneRequests::openRequested,
                                       [&] { ++opens; });
    SettingsPaneRequests::requestAndOpen(TandrilSettingsPane::tools);
    QObject::disconnect(connection);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(SettingsPaneRequests::takePendingPane(), TandrilSettingsPane::tools);
}

} // namespace
