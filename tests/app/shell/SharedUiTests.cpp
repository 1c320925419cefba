/*
 * Checks the small shared pieces of the interface: text lookup, named colours, the status badge,
 * the pulsing dot, the stable-width scroll view and the ticker for relative dates. The text and
 * colour tests call plain functions and compare results, while the widget tests show real windows
 * and need a running QApplication. Installed translations are shared state, so the test that needs
 * some holds them in a scoped object. Changes the widget makes itself are checked at once; those
 * that pass through the window system or a timer are waited for.
 */
#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PulsingDot.h"
#include "app/ui/RelativeDateTicker.h"
#include "app/ui/StableGutterScrollView.h"
#include "app/ui/StatusBadge.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Installs a translation table for the test's lifetime.
struct Translations {
    // The table goes to a setting outside this object, so the destructor must clear it or later
    // tests would see it. It is cleared to empty, not to what stood before, so two of these must
    // not be nested.
    explicit Translations(std::map<std::string, std::string> table)
    {
        setLocalizedTranslations(LocalizedTable::app, std::move(table));
    }
    ~Translations() { setLocalizedTranslations(LocalizedTable::app, {}); }
};

} // namespace

TEST(AppText, MissingEntriesFallBackToTheKeyOrTheBareArguments)
{
    // An empty table of its own, passed in explicitly, keeps these lookups independent of what is
    // installed.
    const LocalizedStrings empty;
    auto text = [&](std::string_view key, const std::vector<LocalizedArgument>& arguments = {}) {
        return localized(LocalizedTable::app, empty, key, arguments);
    };
    EXPECT_EQ(text("repositoryAddAction"), "repositoryAddAction");
    EXPECT_EQ(text("elapsedMinutesAgo", {std::int64_t{5}}), "5");
    // With no format to place them, arguments are joined in order with nothing between: "main" and
    // "3 ahead" give "main3 ahead", and 2 and 7 give "27".
    EXPECT_EQ(text("metadataPair", {std::string("main"), std::string("3 ahead")}), "main3 ahead");
    EXPECT_EQ(text("agentsGroupAccessibility", {std::int64_t{2}, std::int64_t{7}}), "27");
    EXPECT_EQ(appText("noSuchKeyInTheTable"), "noSuchKeyInTheTable");
}

TEST(AppText, TranslationsFormatTheirArgumentsInOrderOrByPositionAndWinOverTheTable)
{
    Translations table({
        {"repositoryAddAction", "Ajouter un dépôt…"},
        {"metadataPair", "%@ · %@"},
        {"agentsGroupAccessibility", "%lld of %lld agents"},
        {"accountKeychainFailed", "Keychain error %d"},
        {"workspaceTaskRunningStatus", "In %2$@: %1$@"},
        {"percent", "100%% of %@"},
    });
    EXPECT_EQ(appText("repositoryAddAction"), "Ajouter un dépôt…");
    EXPECT_EQ(appText("metadataPair", {std::string("main"), std::string("clean")}), "main · clean");
    EXPECT_EQ(appText("agentsGroupAccessibility", {std::int64_t{2}, std::int64_t{7}}), "2 of 7 agents");
    // Integers are handed over as 64-bit values even where the format says %d, and the sign
    // survives.
    EXPECT_EQ(appText("accountKeychainFailed", {std::int64_t{-25300}}), "Keychain error -25300");
    // Positions count from one: %2$@ takes "feature" and %1$@ takes "build", so a translation can
    // reorder words without a change at the call.
    EXPECT_EQ(appText("workspaceTaskRunningStatus", {std::string("build"), std::string("feature")}),
              "In feature: build");
    EXPECT_EQ(appText("percent", {std::string("tasks")}), "100% of tasks");
}

TEST(NamedColors, EveryNameResolvesInLightAndDarkPalettes)
{
    // Both palettes are built by hand so that the result does not depend on the desktop's theme.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    // Adding or removing a named colour means changing this count too.
    ASSERT_EQ(namedColorNames().size(), 16);
    for (const QString& name : namedColorNames()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(namedColor(name, light).isValid());
        EXPECT_TRUE(namedColor(name, dark).isValid());
    }
    EXPECT_LT(namedColor(QStringLiteral("ContentBackground"), dark).lightness(),
              namedColor(QStringLiteral("ContentBackground"), light).lightness());
    // An unknown name yields an invalid QColor, not a substitute colour, so a misspelling can be
    // detected.
    EXPECT_FALSE(namedColor(QStringLiteral("NoSuchColor"), light).isValid());
}

TEST(StatusBadge, TintFollowsKnownCountsOnly)
{
    struct Case {
        GitStatus status;
        bool clean;
    };
    GitStatus clean;
    clean.isKnown = true;
    GitStatus ahead = clean;
    ahead.aheadCount = 2;
    GitStatus behind = clean;
    behind.behindCount = 1;
    GitStatus changed = clean;
    changed.changedCount = 3;
    // Differs from the clean case in this flag alone, so the orange tint can only come from the
    // status being unknown.
    GitStatus unknown = clean;
    unknown.isKnown = false;
    // Staged, unstaged, untracked or conflicted counts alone do not decide the tint.
    GitStatus detailOnly = clean;
    detailOnly.stagedCount = 4;
    detailOnly.untrackedCount = 1;
    detailOnly.conflictedCount = 1;
    for (const Case& c : std::vector<Case>{{clean, true}, {ahead, false}, {behind, false}, {changed, false},
                                           {unknown, false}, {detailOnly, true}}) {
        StatusBadge badge(c.status);
        EXPECT_EQ(StatusBadge::isCleanBadge(c.status), c.clean);
        EXPECT_EQ(badge.tint(), c.clean ? SharedColors::success() : SharedColors::orange());
        EXPECT_EQ(badge.text().toStdString(), c.status.badgeTitle());
        EXPECT_EQ(badge.accessibleName().toStdString(), c.status.summary());
    }
}

TEST(PulsingDot, BreathesOnceShownUnlessMotionIsReduced)
{
    PulsingDot dot;
    dot.setReduceMotion(true);
    EXPECT_FALSE(dot.isPulsing());
    dot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dot));
    // Pulsing says the dot is meant to breathe, animating that frames are running. Reduced motion
    // stops the second and leaves the first, which is why lifting it below starts the animation
    // without another call.
    EXPECT_TRUE(dot.isPulsing());
    EXPECT_FALSE(dot.isAnimating());
    EXPECT_EQ(dot.diameter(), 7.0);
    EXPECT_EQ(dot.opacity(), 1.0);

    dot.setReduceMotion(false);
    EXPECT_TRUE(dot.isAnimating());
    // Polls for up to 10 seconds (1000 waits of 10 ms) and leaves as soon as the dot has grown, so
    // a slow machine does not fail the test.
    for (int i = 0; i < 1000 && dot.diameter() <= 7.0; ++i) QTest::qWait(10);
    EXPECT_GT(dot.diameter(), 7.0);
    EXPECT_LE(dot.diameter(), 9.0);
    EXPECT_LT(dot.opacity(), 1.0);
    EXPECT_GE(dot.opacity(), 0.55);

    dot.setReduceMotion(true);
    EXPECT_FALSE(dot.isAnimating());
    EXPECT_EQ(dot.diameter(), 7.0);
}

// Nothing ticks for a dot nobody can see: hidden, in a minimised window, or done pulsing.
TEST(PulsingDot, RestsWhileItCannotBeSeenOrTheWorkHasEnded)
{
    QWidget window;
    // The dot sits two levels down, so hiding the segment hides it only through its parent.
    auto* segment = new QWidget(&window);
    auto* dot = new PulsingDot(segment);
    dot->setReduceMotion(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(dot->isAnimating());

    segment->hide();
    EXPECT_FALSE(dot->isAnimating());
    segment->show();
    EXPECT_TRUE(dot->isAnimating());

    window.showMinimized();
    // Minimising passes through the window manager and takes effect later, unlike hide() above, so
    // it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dot->isAnimating(); }));
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dot->isAnimating(); }));

    dot->setPulsing(false);
    EXPECT_FALSE(dot->isAnimating());
    EXPECT_EQ(dot->opacity(), 1.0);
}

TEST(StableGutterScrollView, ReservesTheGutterAndNeverGoesNegative)
{
    // The width less the gutter, but at least 0: 300 - 15 = 285, while 10 - 15 would be -5 and
    // gives 0.
    EXPECT_EQ(StableGutterScrollView::contentWidth(300, 15), 285);
    EXPECT_EQ(StableGutterScrollView::contentWidth(10, 15), 0);
    EXPECT_EQ(StableGutterScrollView::contentWidth(200, 0), 200);

    auto* content = new QLabel(QStringLiteral("A line of text that wraps when it has to."));
    content->setWordWrap(true);
    StableGutterScrollView view(content);
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Read while the text is still short; the same number must hold once it is long.
    int reserved = view.gutterWidth();
    EXPECT_EQ(content->width(), 300 - reserved);
    // Growing the content past the view's height brings the scroll bar but leaves the width.
    content->setText(QString(2000, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")));
    // One pixel of height makes the view lay out again while its width stays 300, so the expected
    // content width is unchanged.
    view.resize(300, 201);
    EXPECT_EQ(content->width(), 300 - reserved);
}

TEST(RelativeDateTicker, TicksOnlyForVisibleWidgetsOfAVisibleWindow)
{
    RelativeDateTicker ticker;
    ticker.setInterval(std::chrono::milliseconds(10));
    QWidget window;
    auto* shown = new QLabel(&window);
    auto* hidden = new QLabel(&window);
    hidden->hide();
    int shownRedraws = 0;
    int hiddenRedraws = 0;
    ticker.follow(shown, [&] { ++shownRedraws; });
    ticker.follow(hidden, [&] { ++hiddenRedraws; });
    window.show();
    EXPECT_FALSE(ticker.isRunning()); // the window is not known to be seen yet

    ticker.setWindowVisible(true);
    EXPECT_TRUE(ticker.isRunning());
    // The redraw happens inside setWindowVisible(), before any interval has passed.
    EXPECT_EQ(shownRedraws, 1); // at once: time went by while nothing ticked
    for (int i = 0; i < 500 && shownRedraws < 4; ++i) QTest::qWait(5);
    EXPECT_GE(shownRedraws, 4);
    EXPECT_EQ(hiddenRedraws, 0);

    // The last visible one hides, or goes: nothing left to tick for.
    shown->hide();
    EXPECT_FALSE(ticker.isRunning());
    hidden->show();
    EXPECT_TRUE(ticker.isRunning());
    // Deleting a followed widget also ends its following: the count drops to 1 without a call to
    // the ticker.
    delete hidden;
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_EQ(ticker.followedCount(), 1);
    // With a visible label again, only the window's own visibility can account for the ticker
    // stopping.
    shown->show();
    ticker.setWindowVisible(false);
    EXPECT_FALSE(ticker.isRunning());
}
