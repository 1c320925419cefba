/*
 * Exercises the tip engine and the two views that present tips, on top of stored user defaults.
 * Tests feed window state into the engine through `window`, which changes its parameters and so
 * decides which tip is due. Each showing adds to a count in the defaults; counts and invalidations
 * survive `relaunch`, parameters do not. The view tests close the loop: a view appears or hides as
 * the rules change, and its appearance is what adds to the count. The popover tests also depend on
 * real window focus, so they wait for exposure or activation before they judge anything.
 */
#include "app/shell/TandrilTips.h"
#include "app/shell/TipViews.h"
#include "app/shell/ShellTestSupport.h"
#include "app/workspace/AppTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

using namespace tandril;

namespace {

struct TipsFixture : tandril::testing::ShellFixture {
    // Replacing this object stands for a restart: the new engine has only what the old one wrote
    // to the defaults.
    std::unique_ptr<TipEngine> engine = std::make_unique<TipEngine>(&UserDefaults::open);

    // A new process: same stored state, parameters back to false.
    void relaunch() { engine = std::make_unique<TipEngine>(&UserDefaults::open); }
    // Applies both tips' rules on every call, so a test states the whole window each time. An
    // empty `selectedWorktrees` keeps the worktree tip from being due, even with a repository and
    // a tool present.
    void window(std::int64_t repositories, std::int64_t tools, std::optional<std::int64_t> selectedWorktrees)
    {
        GlobalToolsSetupTipEligibility{repositories, tools}.apply(*engine);
        FirstWorktreeTipEligibility{selectedWorktrees}.apply(*engine);
    }
    bool tools() const { return engine->shouldDisplay(GlobalToolsSetupTip()); }
    bool worktree() const { return engine->shouldDisplay(FirstWorktreeTip()); }
};

// Makes popup windows translucent while polishing them, as desktop styles that round their
// popups' corners do.
class TranslucentPopups final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void polish(QWidget* widget) override
    {
        // The base style polishes first, so that it cannot reset the attribute set after it.
        QProxyStyle::polish(widget);
        if (widget->windowType() == Qt::Popup) widget->setAttribute(Qt::WA_TranslucentBackground);
    }
};

} // namespace

TEST_F(TipsFixture, TheToolsTipComesFirstThenTheWorktreeTip)
{
    window(0, 0, std::nullopt);
    EXPECT_FALSE(tools());
    EXPECT_FALSE(worktree());
    // With a repository and no tool, the tools tip holds back the worktree tip, although one
    // worktree is selected. Adding the tool in (1, 1, 1) swaps them, and a second worktree in (1,
    // 1, 2) leaves neither due.
    window(1, 0, 1);
    EXPECT_TRUE(tools());
    EXPECT_FALSE(worktree());
    window(1, 1, 1);
    EXPECT_FALSE(tools());
    EXPECT_TRUE(worktree());
    window(1, 1, 2);
    EXPECT_FALSE(worktree());
    window(1, 1, std::nullopt);
    EXPECT_FALSE(worktree());
    EXPECT_EQ(tipParameterIdentifier(TipParameter::hasGlobalTools), "+hasGlobalTools");
}

TEST_F(TipsFixture, DisplayCountsAndInvalidationsOutliveTheProcess)
{
    window(1, 0, 1);
    // No view exists in this test, so showings are recorded by hand.
    engine->recordDisplay(GlobalToolsSetupTip());
    EXPECT_FALSE(tools()) << "the tools tip shows once";

    window(1, 1, 1);
    // Two showings before the restart and one after it make three, the count at which the tip
    // stops. If the restart lost the first two, the tip would still be due at the end.
    engine->recordDisplay(FirstWorktreeTip());
    engine->recordDisplay(FirstWorktreeTip());
    relaunch();
    EXPECT_FALSE(engine->parameter(TipParameter::hasGlobalTools)) << "parameters start false on every launch";
    // Parameters are not stored, so the window has to be described again after every relaunch
    // before a tip can be due.
    window(1, 1, 1);
    EXPECT_TRUE(worktree());
    engine->recordDisplay(FirstWorktreeTip());
    relaunch();
    window(1, 1, 1);
    EXPECT_FALSE(worktree()) << "three displays";

    // Wipes the counts, so that the next refusal can come only from the invalidation. The fresh
    // engine then starts from the emptied store.
    defaults()->remove(QStringLiteral("TandrilTips"));
    relaunch();
    window(1, 1, 1);
    EXPECT_TRUE(worktree());
    engine->invalidate(FirstWorktreeTip(), TipInvalidationReason::actionPerformed);
    relaunch();
    window(1, 1, 1);
    EXPECT_FALSE(worktree()) << "a created worktree retires the tip for good";
}

TEST_F(TipsFixture, TheInlineTipCountsItsShowingsAndRunsItsAction)
{
    std::vector<QString> actions;
    // The view is asked to show before its tip is due and stays hidden; from then on it follows
    // the engine by itself, without another `show` call.
    InlineTipView view(*engine, FirstWorktreeTip(), [&](const QString& id) { actions.push_back(id); });
    view.show();
    EXPECT_FALSE(view.isVisible());
    window(1, 1, 1);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(engine->displayCount(FirstWorktreeTip()), 1);
    auto* create = view.findChild<QPushButton*>(QStringLiteral("createWorktree"));
    ASSERT_TRUE(create);
    // Running the action reports its identifier to the callback but does not retire the tip, which
    // appears again further down.
    create->click();
    EXPECT_EQ(actions, std::vector<QString>{QStringLiteral("createWorktree")});

    window(1, 1, 2); // rules stop holding: hidden; holding again is a new showing
    EXPECT_FALSE(view.isVisible());
    window(1, 1, 1);
    EXPECT_EQ(engine->displayCount(FirstWorktreeTip()), 2);
    // Closing by hand invalidates the tip, unlike the hiding above, which only lasted until the
    // rules held again.
    view.findChild<QToolButton*>(QStringLiteral("closeTip"))->click();
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(engine->isInvalidated(FirstWorktreeTip()));
}

TEST_F(TipsFixture, ThePopoverShowsOnlyWhileThePresenterAllowsIt)
{
    QWidget host;
    auto* anchor = new QPushButton(QStringLiteral("Configure"), &host);
    host.resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    PopoverTip popover(*engine, GlobalToolsSetupTip(), anchor);
    // The tip is due here, but being due is not enough: the presenter's permission is the second
    // condition, and granting it shows the popover at once.
    window(1, 0, std::nullopt);
    EXPECT_FALSE(popover.isShowing());
    popover.setAllowed(true);
    EXPECT_TRUE(popover.isShowing());
    EXPECT_EQ(engine->displayCount(GlobalToolsSetupTip()), 1);
    window(1, 1, std::nullopt); // a tool was added
    EXPECT_FALSE(popover.isShowing());
    // The rules hold again and permission was never withdrawn, so only the count of one keeps the
    // popover away.
    window(1, 0, std::nullopt);
    EXPECT_FALSE(popover.isShowing()) << "shown once already";
}

// A tip that becomes due while a menu is open waits for it: it would take the menu's keyboard,
// and the user's Return would close the tip instead of choosing the item.
TEST_F(TipsFixture, ThePopoverWaitsForAnOpenMenuToClose)
{
    QWidget host;
    auto* anchor = new QPushButton(QStringLiteral("Configure"), &host);
    host.resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QMenu menu(&host);
    QMenu* submenu = menu.addMenu(QStringLiteral("More"));
    submenu->addAction(QStringLiteral("Item"));
    menu.popup(host.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Down selects the menu's first entry and Right opens its submenu. The submenu is then the
    // active popup, with its parent menu still open beneath it.
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Right);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return QApplication::activePopupWidget() == submenu; }));

    PopoverTip popover(*engine, GlobalToolsSetupTip(), anchor);
    window(1, 0, std::nullopt);
    popover.setAllowed(true);
    EXPECT_FALSE(popover.isShowing());
    EXPECT_EQ(QApplication::activePopupWidget(), submenu);
    // Escape closes the submenu; its menu is still open.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    // Runs the event loop for a while, so that a popover reacting too early to the submenu's
    // closing would be caught.
    tandril::testing::pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(popover.isShowing());
    EXPECT_EQ(QApplication::activePopupWidget(), &menu);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return popover.isShowing(); })) << "it never came";
    // The time spent waiting behind the menus did not count as a showing.
    EXPECT_EQ(engine->displayCount(GlobalToolsSetupTip()), 1);
}

// Nor over a sheet in front of its window, whose fields the user is typing into.
TEST_F(TipsFixture, ThePopoverWaitsForASheetInFrontOfItsWindowToClose)
{
    QWidget host;
    auto* anchor = new QPushButton(QStringLiteral("Configure"), &host);
    host.resize(300, 200);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    auto* sheet = new QDialog(&host);
    sheet->setWindowModality(Qt::WindowModal);
    auto* field = new QLineEdit(sheet);
    sheet->open();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return QApplication::activeWindow() == sheet; }));
    field->setFocus();

    PopoverTip popover(*engine, GlobalToolsSetupTip(), anchor);
    window(1, 0, std::nullopt);
    popover.setAllowed(true);
    EXPECT_FALSE(popover.isShowing());
    // Keys go to whichever widget holds the focus, so the text arriving in the field shows that
    // the popover did not take the keyboard.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !sheet->isVisible(); }));
    // The sheet's closing alone does not release the tip; its window has to be active again as
    // well.
    EXPECT_FALSE(popover.isShowing());
    // The window manager gives the window its focus back (offscreen, nothing does).
    host.activateWindow();
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return popover.isShowing(); })) << "it never came";
}

TEST_F(TipsFixture, ThePopoverIsOpaqueWhereTheDisplayDoesNotComposite)
{
    // Kept as a name because `setStyle` deletes the style it replaces, so a pointer to the old one
    // would dangle.
    const QString previous = QApplication::style()->name();
    QApplication::setStyle(new TranslucentPopups(QStyleFactory::create(QStringLiteral("Fusion"))));
    for (bool composites : {false, true}) {
        SCOPED_TRACE(composites ? "compositing" : "not compositing");
        // The tip shows once, so the second pass needs the first pass's count removed.
        defaults()->remove(QStringLiteral("TandrilTips"));
        QWidget host;
        auto* anchor = new QPushButton(QStringLiteral("Configure"), &host);
        host.resize(300, 200);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The last argument answers whether the display composites, which lets both cases run on
        // any machine.
        PopoverTip popover(*engine, GlobalToolsSetupTip(), anchor, [composites] { return composites; });
        window(1, 0, std::nullopt);
        popover.setAllowed(true);
        ASSERT_TRUE(popover.isShowing());
        QWidget* shown = popover.popover();
        // Without a compositor a translucent window's clear pixels are black on screen.
        EXPECT_EQ(shown->testAttribute(Qt::WA_TranslucentBackground), composites);
        // Only the case without compositing demands a filled background; with compositing this
        // line accepts either.
        EXPECT_TRUE(composites || shown->autoFillBackground());
    }
    QApplication::setStyle(QStyleFactory::create(previous));
}
