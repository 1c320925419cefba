/*
 * Tests the update manager and its menu item with updaters driven by hand, so that no network is
 * involved. Each restart, requested check or channel switch makes a new updater session, and a
 * request stays pending until the newest session reports that it can check. Tests therefore follow
 * one pattern: ask, report readiness on the current session, then run the event loop until the
 * manager has noticed. The channel override and the available update live in the user defaults,
 * which is where tests plant a state before building a manager and look for results.
 */
#include "app/updates/CheckForUpdatesButton.h"
#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/shell/ShellTestSupport.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

using namespace tandril;
using tandril::testing::FakeUpdaters;
using tandril::testing::pumpFor;
using tandril::testing::pumpUntil;

namespace {

struct UpdatesFixture : tandril::testing::ShellFixture {
    // The factory keeps a pointer to this object, so it has to outlive the managers. They are
    // locals of the test bodies and are destroyed before the fixture.
    FakeUpdaters updaters;

    // The manager returned has no updater session yet; tests that need one call `restartUpdater`.
    // Leaving out `installed` means the installed version is unknown.
    std::unique_ptr<TandrilUpdateManager> manager(std::optional<QString> channel = std::nullopt,
                                                  std::optional<QString> installed = std::nullopt)
    {
        return std::make_unique<TandrilUpdateManager>(channel, &UserDefaults::open, installed, updaters.factory());
    }
    // An empty `display` falls back to the version itself.
    void storeUpdate(const std::string& version, const std::string& display = "")
    {
        defaults()->setValue(TandrilUpdateManager::availableUpdateKey,
                             QString::fromStdString(AvailableUpdate{version, display.empty() ? version : display}.encoded()));
    }
    std::optional<QString> storedOverride()
    {
        // An invalid value means that the key is absent, which is not the same as an override
        // stored as empty text.
        QVariant value = defaults()->value(TandrilUpdateManager::channelOverrideKey);
        return value.isValid() ? std::optional(value.toString()) : std::nullopt;
    }
};

} // namespace

TEST(UpdateChannel, VersionsCompareByTheirParts)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Number parts compare as numbers, so 1.10 is above 1.9 and 1.02 equals 1.2. A further number
    // makes a version newer, as in 1.0.1 against 1.0, while a letter part makes it older: 1.0b1
    // comes before 1.0. Both meet in 1.0.1 against 1.0b1, where the number wins.
    for (const Case& c : std::vector<Case>{{"1.2", "1.2", 0},
                                           {"1.2", "1.3", -1},
                                           {"1.10", "1.9", 1},
                                           {"1.0", "1.0.1", -1},
                                           {"1.0b1", "1.0", -1},
                                           {"1.0b2", "1.0b10", -1},
                                           {"1.0.1", "1.0b1", 1},
                                           {"2", "10", -1},
                                           {"1.02", "1.2", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign, which catches a rule applied to one side
        // only.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order);
    }
    EXPECT_EQ(updateChannelFromRawValue(QStringLiteral("beta")), UpdateChannel::beta);
    EXPECT_EQ(updateChannelFromRawValue(QStringLiteral("Beta")), std::nullopt);
    // Both keys are required; a record without its display version is treated as no record.
    EXPECT_EQ(AvailableUpdate::decoded(R"({"version":"1.2"})"), std::nullopt);
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(AvailableUpdate::decoded(R"j({"version":"1.2","displayVersion":"1.2 (4)"})j"),
              (AvailableUpdate{"1.2", "1.2 (4)"}));
}

TEST_F(UpdatesFixture, TheChannelComesFromTheOverrideElseTheBuild)
{
    struct Case {
        std::optional<QString> build;
        std::optional<QString> override;
        UpdateChannel expected;
    };
    // A recognised override beats the build's channel in both directions. Names are matched
    // exactly, so the override "Stable" is ignored and the beta build stays on beta, and an
    // unknown build channel such as "nightly" falls back to stable.
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, UpdateChannel::stable},
                                           {QStringLiteral("beta"), std::nullopt, UpdateChannel::beta},
                                           {QStringLiteral("beta"), QStringLiteral("stable"), UpdateChannel::stable},
                                           {std::nullopt, QStringLiteral("beta"), UpdateChannel::beta},
                                           {QStringLiteral("beta"), QStringLiteral("Stable"), UpdateChannel::beta},
                                           {QStringLiteral("nightly"), std::nullopt, UpdateChannel::stable}}) {
        if (c.override) {
            defaults()->setValue(TandrilUpdateManager::channelOverrideKey, *c.override);
        } else {
            // The defaults carry over from one case to the next, so a case without an override has
            // to remove the previous one.
            defaults()->remove(TandrilUpdateManager::channelOverrideKey);
        }
        auto updates = manager(c.build);
        EXPECT_EQ(updates->effectiveChannel(), c.expected);
        // Stable has no name of its own in the set: an empty set stands for items that carry no
        // channel.
        EXPECT_EQ(updates->allowedChannels(),
                  c.expected == UpdateChannel::beta ? std::set<std::string>{"beta"} : std::set<std::string>{});
    }
}

TEST_F(UpdatesFixture, AStoredUpdateIsClearedOnceTheInstalledVersionCatchesUp)
{
    // An equal version already counts as caught up, so the stored 1.2 is cleared and only 1.3
    // remains on offer.
    storeUpdate("1.2");
    EXPECT_FALSE(manager(std::nullopt, QStringLiteral("1.2"))->availableUpdate());
    storeUpdate("1.3");
    EXPECT_TRUE(manager(std::nullopt, QStringLiteral("1.2"))->availableUpdate());
    // With no installed version there is nothing to compare against, and the record is kept.
    EXPECT_TRUE(manager(std::nullopt, std::nullopt)->availableUpdate());
    defaults()->setValue(TandrilUpdateManager::availableUpdateKey, QStringLiteral("not json"));
    EXPECT_FALSE(manager()->availableUpdate());
}

TEST_F(UpdatesFixture, OfferedUpdatesAreRecordedOnlyWhenNewer)
{
    auto updates = manager(std::nullopt, QStringLiteral("1.3"));
    int changes = 0;
    QObject::connect(updates.get(), &TandrilUpdateManager::availableUpdateChanged, [&] { ++changes; });
    // Called directly, in the updater's place, so no session is needed.
    updates->willHandleShowingUpdate("1.3", "1.3");
    EXPECT_FALSE(updates->availableUpdate()) << "the installed version is not offered";
    updates->willHandleShowingUpdate("1.5", "1.5");
    // An older offer does not replace a newer record: 1.4 arrives after 1.5 and is dropped.
    updates->willHandleShowingUpdate("1.4", "1.4");
    EXPECT_EQ(updates->availableUpdate(), (AvailableUpdate{"1.5", "1.5"}));
    updates->willHandleShowingUpdate("1.5", "1.5 (build 2)");
    EXPECT_EQ(updates->availableUpdate(), (AvailableUpdate{"1.5", "1.5 (build 2)"}));
    // Four offers make two changes: 1.3 is already installed and 1.4 is older than the record,
    // while the first 1.5 and its new display text each count.
    EXPECT_EQ(changes, 2);
}

TEST_F(UpdatesFixture, NoUpdateFoundClearsOnlyForTheCurrentUpdater)
{
    auto updates = manager();
    updates->restartUpdater();
    updates->willHandleShowingUpdate("2.0", "2.0");
    // The record belongs to the manager, not to a session, so it outlives this restart.
    updates->restartUpdater();
    // A report from the replaced updater's session changes nothing.
    struct Other final : Updater {
        bool canCheckForUpdates() const override { return true; }
        void observeCanCheckForUpdates(CanCheckObserver) override {}
        void checkForUpdates() override {}
    } other;
    // The manager goes by the identity of the reporting updater; `other` was never its own, so it
    // stands in for a replaced one.
    updates->didNotFindUpdate(other);
    EXPECT_TRUE(updates->availableUpdate());
    updates->didNotFindUpdate(*updates->updater());
    EXPECT_FALSE(updates->availableUpdate());
    // The stored value goes too, otherwise the next launch would offer the update again.
    EXPECT_FALSE(defaults()->contains(TandrilUpdateManager::availableUpdateKey));
}

TEST_F(UpdatesFixture, ARequestedCheckRunsOnceInTheNewestSessionWhenItCanCheck)
{
    auto updates = manager();
    updates->restartUpdater();
    FakeUpdaters::report(updaters.current(), true);
    // The manager learns of readiness through the event loop, so its state has to be waited for
    // and not read straight after the report.
    ASSERT_TRUE(pumpUntil([&] { return updates->canCheckForUpdates(); }));
    EXPECT_EQ(updaters.totalChecks(), 0) << "start-up checks nothing by itself";

    updates->checkForUpdates();
    // The check went to a new session, which starts out unable to check, so the manager is unready
    // at once.
    EXPECT_FALSE(updates->canCheckForUpdates());
    EXPECT_EQ(updaters.sessions.size(), 2u);
    EXPECT_FALSE(updaters.sessions.front()->alive);
    // Asked again before the new session is ready: a new session again, still one request.
    updates->checkForUpdates();
    EXPECT_EQ(updaters.sessions.size(), 3u);
    // Copies the shared pointer, so that later lines stay with this session's record whatever
    // `current` returns.
    auto request = updaters.current();

    // Late news of the replaced sessions changes nothing.
    FakeUpdaters::report(updaters.sessions[0], true);
    FakeUpdaters::report(updaters.sessions[1], true);
    // Lets any queued report of the old sessions arrive before the state is judged.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(updates->canCheckForUpdates());
    EXPECT_EQ(updaters.totalChecks(), 0);

    FakeUpdaters::report(request, true);
    ASSERT_TRUE(pumpUntil([&] { return updates->canCheckForUpdates(); }));
    // The pending request is carried out by the session that became ready last, not by the two it
    // passed through before.
    EXPECT_EQ(request->checks, 1);
    // The request is spent: the updater's later readiness checks nothing more.
    FakeUpdaters::report(request, false);
    // The loss of readiness has to be seen first; otherwise the next wait for readiness would pass
    // on the old state.
    ASSERT_TRUE(pumpUntil([&] { return !updates->canCheckForUpdates(); }));
    FakeUpdaters::report(request, true);
    ASSERT_TRUE(pumpUntil([&] { return updates->canCheckForUpdates(); }));
    EXPECT_EQ(updaters.totalChecks(), 1) << "one request, one check";
}

TEST_F(UpdatesFixture, ACheckAskedForWhileTheUpdaterCannotCheckRunsOnceItCan)
{
    auto updates = manager();
    updates->restartUpdater();
    // Before the first session can check (and again while a check runs): remembered.
    updates->checkForUpdates();
    FakeUpdaters::report(updaters.current(), true);
    // `current` is looked up on each pass of the wait, so it follows the manager to the session
    // that takes over the request.
    ASSERT_TRUE(pumpUntil([&] { return updaters.current()->checks == 1; }));
    FakeUpdaters::report(updaters.current(), false); // that check is running
    ASSERT_TRUE(pumpUntil([&] { return !updates->canCheckForUpdates(); }));
    updates->checkForUpdates();
    FakeUpdaters::report(updaters.current(), true);
    ASSERT_TRUE(pumpUntil([&] { return updaters.current()->checks == 1; }));
    // The second request opened another session whose own count starts at zero, so each of the two
    // sessions shows one check and the sum is two.
    EXPECT_EQ(updaters.totalChecks(), 2);
}

TEST_F(UpdatesFixture, WithoutAFeedTheMenuItemSaysWhyItIsUnavailable)
{
    // Built by hand because the fixture's `manager` would supply the fake updaters; this case
    // needs the real updater with empty options.
    TandrilUpdateManager updates(std::nullopt, &UserDefaults::open, std::nullopt, [](UpdaterDelegate& delegate) {
        return std::make_unique<FeedUpdater>(FeedUpdaterOptions{}, delegate);
    });
    updates.restartUpdater();
    CheckForUpdatesButton button(updates);
    QMenu menu;
    button.addTo(&menu);
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(pumpUntil([&] { return menu.isVisible(); }));
    ASSERT_EQ(menu.actions().size(), 1);
    QAction* item = menu.actions().front();
    EXPECT_EQ(item->text(), "Updates Unavailable in This Build");
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(item->toolTip().isEmpty());
    // The alternate title offers a channel switch, which is of no use without a feed, so the
    // unavailable title stays.
    button.setAlternate(true);
    EXPECT_EQ(item->text(), "Updates Unavailable in This Build");
    menu.close();

    // With a feed, the plain title.
    auto configured = manager();
    configured->restartUpdater();
    CheckForUpdatesButton withFeed(*configured);
    EXPECT_EQ(withFeed.action()->text(), "Check for Updates…");
}

TEST_F(UpdatesFixture, SwitchingChannelsClearsTheRecordStoresTheOverrideAndChecks)
{
    storeUpdate("9.0");
    auto updates = manager();
    updates->restartUpdater();
    updates->switchChannel(UpdateChannel::beta);
    // The old channel's record goes at once, before the new channel has been checked.
    EXPECT_FALSE(updates->availableUpdate());
    EXPECT_EQ(storedOverride(), QStringLiteral("beta"));
    EXPECT_EQ(updates->effectiveChannel(), UpdateChannel::beta);
    // The check that the switch asked for is still pending and runs only when the new session
    // reports ready.
    FakeUpdaters::report(updaters.current(), true);
    ASSERT_TRUE(pumpUntil([&] { return updaters.current()->checks == 1; }));

    // The same channel again keeps the record but still stores the override and checks.
    updates->willHandleShowingUpdate("9.1", "9.1");
    // The record was found on this same channel and is still valid, so it stays.
    updates->switchChannel(UpdateChannel::beta);
    EXPECT_TRUE(updates->availableUpdate());
    FakeUpdaters::report(updaters.current(), true);
    ASSERT_TRUE(pumpUntil([&] { return updaters.current()->checks == 1; }));
}

TEST_F(UpdatesFixture, TheMenuItemFollowsTheManagerAndConfirmsLeavingBeta)
{
    auto updates = manager();
    updates->restartUpdater();
    CheckForUpdatesButton button(*updates);
    QAction* item = button.action();
    EXPECT_FALSE(item->isEnabled()) << "disabled until the updater can check";
    FakeUpdaters::report(updaters.current(), true);
    ASSERT_TRUE(pumpUntil([&] { return item->isEnabled(); }));
    EXPECT_EQ(item->text(), "Check for Updates…");

    button.setAlternate(true);
    // The alternate title names the channel that is not in use, so it changes after each switch.
    // The ellipsis appears only on the way to stable, where a question comes first.
    EXPECT_EQ(item->text(), "Switch to Beta Updates");
    item->trigger(); // to beta at once
    EXPECT_EQ(updates->effectiveChannel(), UpdateChannel::beta);
    EXPECT_FALSE(item->isEnabled()) << "disabled again until the new session is ready";
    FakeUpdaters::report(updaters.current(), true);
    ASSERT_TRUE(pumpUntil([&] { return item->isEnabled(); }));
    EXPECT_EQ(item->text(), "Switch to Stable Updates…");

    updates->willHandleShowingUpdate("3.0", "3.0");
    item->trigger();
    // Leaving beta only opens the question here; nothing is switched until it is accepted. The
    // three checks after the rejection confirm that channel, override and record are untouched.
    ASSERT_TRUE(button.confirmation());
    button.confirmation()->reject(); // cancel
    EXPECT_EQ(updates->effectiveChannel(), UpdateChannel::beta);
    EXPECT_EQ(storedOverride(), QStringLiteral("beta"));
    EXPECT_TRUE(updates->availableUpdate());

    item->trigger();
    ASSERT_TRUE(button.confirmation());
    QMessageBox* box = button.confirmation();
    QAbstractButton* confirm = box->buttons().front();
    for (QAbstractButton* candidate : box->buttons()) {
        // Found by role because the order of a message box's buttons depends on the platform and
        // their text may change.
        if (box->buttonRole(candidate) == QMessageBox::AcceptRole) confirm = candidate;
    }
    confirm->click();
    EXPECT_EQ(updates->effectiveChannel(), UpdateChannel::stable);
    EXPECT_EQ(storedOverride(), QStringLiteral("stable"));
    EXPECT_FALSE(updates->availableUpdate());

    button.setAlternate(false);
    FakeUpdaters::report(updaters.current(), true);
    ASSERT_TRUE(pumpUntil([&] { return item->isEnabled(); }));
    // With the alternate off, triggering the item is a plain check, which shows as exactly one
    // more session. The count is taken after readiness, since a disabled action ignores `trigger`.
    int sessions = static_cast<int>(updaters.sessions.size());
    item->trigger();
    EXPECT_EQ(static_cast<int>(updaters.sessions.size()), sessions + 1);

    // Alt pressed while the menu is open swaps the item; letting go of it keeps the swap, so
    // the item can be clicked without Alt.
    QMenu menu;
    // The button notices Alt through the menu it was added to, so it must be added before the key
    // events are sent. `sendEvent` delivers them at once and no waiting is needed.
    button.addTo(&menu);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(&menu, &press);
    EXPECT_TRUE(button.isAlternate());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(&menu, &release);
    EXPECT_TRUE(button.isAlternate());
}
