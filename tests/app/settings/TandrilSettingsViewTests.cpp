/*
 * Checks the tabbed settings view, whose static functions also store, announce and hand out the
 * request for a pane. requestPane() leaves the pane's raw name under pendingPaneKey; a view that
 * opens later takes it from there, and one that is already open switches at once. Signals go
 * through the notification center, which a test can also use directly to announce a request that
 * was never stored. Since the opening view looks for a request only after show() has returned, the
 * tests call settle() before they check the selected pane.
 */
#include "app/settings/SettingsTestSupport.h"

#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

struct TandrilSettingsViewTest : SettingsFixture {
    // Null until open() or the test itself creates the view, which leaves room for requests made
    // while none exists.
    std::unique_ptr<TandrilSettingsView> window;

    TandrilSettingsView& open()
    {
        if (!window) window = std::make_unique<TandrilSettingsView>(windowServices());
        window->show();
        settle();
        return *window;
    }
    bool requestStored() const { return defaults()->contains(QLatin1String(TandrilSettingsView::pendingPaneKey)); }
    void storeRaw(const QString& raw) const
    {
        // Stores the text unchecked, unlike requestPane(), whose enum argument cannot express an
        // unknown name.
        defaults()->setValue(QLatin1String(TandrilSettingsView::pendingPaneKey), raw);
    }
    ~TandrilSettingsViewTest() override { window.reset(); }
};

TEST_F(TandrilSettingsViewTest, HasTheFivePanesInOrder)
{
    TandrilSettingsView& settings = open();
    // A wrong count ends the test here, before the loop reads five tab texts.
    ASSERT_EQ(settings.tabs()->count(), 5);
    QStringList titles;
    for (int i = 0; i < 5; ++i) titles << settings.tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"General", "Worktrees", "Terminal", "Tools", "Accounts"}));
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(settings.pane(TandrilSettingsPane::general)));
    EXPECT_TRUE(qobject_cast<WorktreeDefaultsSettingsView*>(settings.pane(TandrilSettingsPane::worktrees)));
    EXPECT_GE(settings.minimumWidth(), 860);
    EXPECT_GE(settings.minimumHeight(), 560);
}

TEST_F(TandrilSettingsViewTest, RawValuesAreExactAndCaseSensitive)
{
    for (TandrilSettingsPane pane : allSettingsPanes) {
        EXPECT_EQ(settingsPaneFromRawValue(settingsPaneRawValue(pane)), pane);
    }
    // One capital letter is enough to make the name unknown, and the answer is then no pane, not a
    // default one.
    EXPECT_EQ(settingsPaneFromRawValue("Tools"), std::nullopt);
    EXPECT_EQ(settingsPaneFromRawValue(""), std::nullopt);
    EXPECT_EQ(settingsPaneRawValue(TandrilSettingsPane::accounts), "accounts");
}

// Each sequence: what happens before the window opens, what after, and the pane it shows.
TEST_F(TandrilSettingsViewTest, PendingPaneSequences)
{
    struct Case {
        const char* name;
        std::function<void(TandrilSettingsViewTest&)> beforeOpening;
        std::function<void(TandrilSettingsViewTest&)> afterOpening;
        TandrilSettingsPane expected;
    };
    const std::vector<Case> cases = {
        {"no request", {}, {}, TandrilSettingsPane::general},
        {"a request, then open", [](auto&) { TandrilSettingsView::requestPane(TandrilSettingsPane::tools); }, {},
         TandrilSettingsPane::tools},
        {"two requests while closed: the later one",
         [](auto&) {
             // Both requests use the same key, so terminal overwrites tools and only the later one
             // is left to take.
             TandrilSettingsView::requestPane(TandrilSettingsPane::tools);
             TandrilSettingsView::requestPane(TandrilSettingsPane::terminal);
         },
         {}, TandrilSettingsPane::terminal},
        {"an unknown stored name", [](TandrilSettingsViewTest& t) { t.storeRaw("Accounts"); }, {},
         TandrilSettingsPane::general},
        {"a request while open switches at once", {},
         [](auto&) { TandrilSettingsView::requestPane(TandrilSettingsPane::accounts); },
         TandrilSettingsPane::accounts},
        {"a hand-picked tab stays on an announcement without a request", {},
         [](TandrilSettingsViewTest& t) {
             t.window->tabs()->tabBar()->setCurrentIndex(1);
             // Sends the signal alone, with nothing under the key; the tab picked by hand at index
             // 1 must then stay.
             emit TandrilSettingsView::notificationCenter().settingsPaneRequested();
         },
         TandrilSettingsPane::worktrees},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults()->remove(QLatin1String(TandrilSettingsView::pendingPaneKey));
        // Dropping the old view makes open() build a new one, so each case goes through the whole
        // opening.
        window.reset();
        if (c.beforeOpening) c.beforeOpening(*this);
        open();
        if (c.afterOpening) c.afterOpening(*this);
        settle();
        EXPECT_EQ(window->selectedPane(), c.expected);
        // The tabs stand in the order of the enum values: a tab set by hand to index 1 is expected
        // to be worktrees, whose value is therefore 1.
        EXPECT_EQ(window->tabs()->currentIndex(), static_cast<int>(c.expected));
        EXPECT_FALSE(requestStored());
    }
}

TEST_F(TandrilSettingsViewTest, ARequestArrivingWhileTheWindowOpensIsKept)
{
    window = std::make_unique<TandrilSettingsView>(windowServices());
    window->show();
    // Before the opening turn has looked for a request, another part asks for Accounts.
    TandrilSettingsView::requestPane(TandrilSettingsPane::accounts);
    // The opening look-up runs after the request; it must not put General back over Accounts.
    settle();
    EXPECT_EQ(window->selectedPane(), TandrilSettingsPane::accounts);
    EXPECT_FALSE(requestStored());
}

TEST_F(TandrilSettingsViewTest, ClosedWindowLeavesTheRequestForTheNextOpening)
{
    TandrilSettingsView::requestPane(TandrilSettingsPane::worktrees);
    // The raw name is what is stored, so the entry stays valid without any view alive to remember
    // it.
    EXPECT_EQ(defaults()->value(QLatin1String(TandrilSettingsView::pendingPaneKey)).toString(), "worktrees");
    EXPECT_EQ(TandrilSettingsView::takePendingPane(), TandrilSettingsPane::worktrees);
    EXPECT_EQ(TandrilSettingsView::takePendingPane(), std::nullopt);
}

TEST_F(TandrilSettingsViewTest, RequestAndOpenAsksTheApplicationToOpenTheWindow)
{
    int opens = 0;
    auto connection = QObject::connect(&TandrilSettingsView::notificationCenter(), &SettingsNotificationCenter::openSettingsRequested,
                                       [&] { ++opens; });
    TandrilSettingsView::requestAndOpen(TandrilSettingsPane::tools);
    QObject::disconnect(connection);
    EXPECT_EQ(opens, 1);
    // Shows that the request was stored along with the signal, and clears it again.
    EXPECT_EQ(TandrilSettingsView::takePendingPane(), TandrilSettingsPane::tools);
}

} // namespace
