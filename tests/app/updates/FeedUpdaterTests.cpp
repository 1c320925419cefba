/*
 * Tests the feed updater from parsing to a full check through the update manager. The pure parts,
 * parsing, choosing an item and scheduling, are called directly. The rest runs against a local
 * HTTPS server: the manager starts an updater, the updater fetches the feed, and the outcome lands
 * both in the recording interface and in the manager's stored update. Checks are asynchronous, so
 * each step waits for its result before the next one begins.
 */
#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/updates/FeedServer.h"
#include "app/shell/ShellTestSupport.h"
#include "app/workspace/AppTestSupport.h"

using namespace tandril;
using tandril::testing::FeedServer;
using tandril::testing::RecordingInterface;
using tandril::testing::pumpUntil;

namespace {

// The highest version is on the beta channel, so getting 1.2 without that channel shows that the
// filter works and not just the ordering.
const QByteArray feed = R"({"items": [
    {"version": "1.2", "displayVersion": "1.2", "downloadPage": "https://example.invalid/tandril/1.2"},
    {"version": "2.0b1", "displayVersion": "2.0 beta", "channel": "beta", "downloadPage": "https://example.invalid/b"},
    {"version": "1.1", "displayVersion": "1.1"}
]})";

struct FeedFixture : tandril::testing::ShellFixture {
    // Shared by all managers of one test, so its counts run on from one check, or one manager, to
    // the next.
    std::shared_ptr<RecordingInterface> interface = std::make_shared<RecordingInterface>();

    // The installed version goes to both sides: the updater uses it to choose newer items, the
    // manager to judge its stored update. With `trustServer` false the server's self-signed
    // certificate is unknown to the client and the connection is refused.
    std::unique_ptr<TandrilUpdateManager> manager(const FeedServer& server, const std::string& installed,
                                                  bool trustServer = true)
    {
        FeedUpdaterOptions options;
        options.feedURL = server.url();
        options.installedVersion = installed;
        if (trustServer) options.extraCertificates = {server.certificate};
        options.userInterface = interface;
        options.userDefaults = &UserDefaults::open;
        auto factory = [options](UpdaterDelegate& delegate) { return std::make_unique<FeedUpdater>(options, delegate); };
        auto made = std::make_unique<TandrilUpdateManager>(std::nullopt, &UserDefaults::open,
                                                           QString::fromStdString(installed), factory);
        // Constructing the manager starts no updater; without this call it would never become
        // ready to check.
        made->restartUpdater();
        return made;
    }
};

} // namespace

TEST(UpdateFeed, ItemsOfOtherChannelsAndUnsafePagesAreLeftOut)
{
    auto items = parseUpdateFeed(feed);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(newestApplicableItem(items, {}, "1.0")->version, "1.2");
    EXPECT_EQ(newestApplicableItem(items, {"beta"}, "1.0")->version, "2.0b1");
    // An item equal to the installed version is not an update, and the newer beta is out of reach
    // without its channel.
    EXPECT_FALSE(newestApplicableItem(items, {}, "1.2"));
    // A bare array is accepted as well as an object with `items`. The entry without a version is
    // dropped, leaving two of three; the entries with a file or plain http page stay, but lose
    // their page.
    auto unsafe = parseUpdateFeed(R"([{"version": "3.0", "downloadPage": "file:///bin/sh"},
                                      {"version": "3.1", "downloadPage": "http://example.invalid"},
                                      {"displayVersion": "no version"}])");
    ASSERT_EQ(unsafe.size(), 2u);
    EXPECT_FALSE(unsafe[0].downloadPage.isValid());
    EXPECT_FALSE(unsafe[1].downloadPage.isValid());
    EXPECT_THROW(parseUpdateFeed("{}"), std::runtime_error);
    EXPECT_THROW(parseUpdateFeed("not json"), std::runtime_error);
}

TEST_F(FeedFixture, ACheckReadsTheFeedOverHttpsAndRecordsTheNewerRelease)
{
    FeedServer server(folder.path());
    ASSERT_TRUE(server.made);
    server.body = feed;
    auto updates = manager(server, "1.0");
    ASSERT_TRUE(pumpUntil([&] { return updates->canCheckForUpdates(); }));
    EXPECT_EQ(server.requests, 0) << "no check before one is asked for or due";

    updates->checkForUpdates();
    // The interface is told of one item only, the newest that applies, not of each newer one.
    ASSERT_TRUE(pumpUntil([&] { return interface->found.size() == 1; }));
    EXPECT_EQ(interface->found.front().version, "1.2");
    EXPECT_EQ(interface->found.front().downloadPage, QUrl(QStringLiteral("https://example.invalid/tandril/1.2")));
    EXPECT_EQ(updates->availableUpdate(), (AvailableUpdate{"1.2", "1.2"}));

    // On beta the beta release is offered.
    updates->switchChannel(UpdateChannel::beta);
    // Switching channels starts a check by itself. The size is 2 because the interface still holds
    // the 1.2 found before.
    ASSERT_TRUE(pumpUntil([&] { return interface->found.size() == 2; }));
    EXPECT_EQ(updates->availableUpdate(), (AvailableUpdate{"2.0b1", "2.0 beta"}));
    EXPECT_EQ(server.requests, 2);
    EXPECT_TRUE(defaults()->value(FeedUpdater::lastCheckKey).toDateTime().isValid());
}

TEST_F(FeedFixture, NothingNewerClearsTheRecordAndAnUntrustedServerFails)
{
    FeedServer server(folder.path());
    ASSERT_TRUE(server.made);
    server.body = feed;
    // Stored 1.3 is newer than the installed 1.2, so it survives the manager's start. The feed's
    // best stable item is 1.2, not newer than what is installed, so the check reports up to date
    // and clears the record.
    defaults()->setValue(TandrilUpdateManager::availableUpdateKey, QString::fromStdString(AvailableUpdate{"1.3", "1.3"}.encoded()));
    auto current = manager(server, "1.2");
    ASSERT_TRUE(current->availableUpdate());
    ASSERT_TRUE(pumpUntil([&] { return current->canCheckForUpdates(); }));
    current->checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return interface->upToDate == 1; }));
    EXPECT_FALSE(current->availableUpdate());
    // Ends the first manager before the second starts on the same defaults and interface.
    current.reset();

    // From 1.0 the feed would offer 1.2, so the missing update shows that nothing from the refused
    // connection was used.
    auto untrusting = manager(server, "1.0", false);
    ASSERT_TRUE(pumpUntil([&] { return untrusting->canCheckForUpdates(); }));
    untrusting->checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return interface->failures.size() == 1; }));
    EXPECT_FALSE(untrusting->availableUpdate());
    ASSERT_TRUE(pumpUntil([&] { return untrusting->canCheckForUpdates(); })) << "a failed check can be repeated";
}

TEST(UpdateFeed, TheScheduleSpansLaunches)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    // A fixed time makes the delays exact. With a 24 hour interval, a check one hour ago leaves 23
    // hours; one three days ago is overdue and gets the one minute minimum, as does having no
    // earlier check. A last check two days ahead would give 72 hours and is cut to 24.
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    auto delay = [&](std::optional<QDateTime> last) { return FeedUpdater::firstCheckDelay(last, now, hours(24)); };
    EXPECT_EQ(delay(std::nullopt), minutes(1));
    EXPECT_EQ(delay(now.addSecs(-3600)), hours(23));
    EXPECT_EQ(delay(now.addDays(-3)), minutes(1));
    EXPECT_EQ(delay(now.addDays(2)), hours(24)) << "a clock that went back waits one interval";
}

TEST_F(FeedFixture, WithoutAFeedTheUpdaterNeverChecks)
{
    FeedUpdaterOptions options;
    auto updates = std::make_unique<TandrilUpdateManager>(std::nullopt, &UserDefaults::open, std::nullopt,
                                                          [options](UpdaterDelegate& delegate) {
                                                              return std::make_unique<FeedUpdater>(options, delegate);
                                                          });
    updates->restartUpdater();
    updates->checkForUpdates();
    // Gives a check that was wrongly started, or a late readiness report, time to show itself.
    tandril::testing::pumpFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(updates->canCheckForUpdates());
}
