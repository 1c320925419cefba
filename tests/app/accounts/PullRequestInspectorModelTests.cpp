/*
 * Drives the pull request inspector model with a fake service, a fake scheduler and a clock set by
 * hand, so that caching, retry delays and overlapping loads are tested without waiting for real
 * minutes. The model receives one function that finds the remote and one that answers requests,
 * and both work on a shared FakeService. A test queues answers, starts a load and pumps until the
 * counters and the pending timer show that the pass is over; advance then moves the time to the
 * next refresh. A load that goes on refreshing does not end by itself, so the test cancels it and
 * pumps until it has finished.
 */
#include "app/accounts/PullRequestInspectorModel.h"

#include "../workspace/AppTestSupport.h"
#include "app/concurrency/Background.h"
#include "support/GitTestRepository.h"
#include "services/hosting/HostingError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace tandril;
using tandril::testing::pumpUntil;
using Model = PullRequestInspectorModel;

namespace {

// What the fake service answers next, and a gate that holds answers back until opened.
struct FakeService {
    // Guards gated, answers and remote while a load may be running; tests set gated or remote
    // without it only before they start one. The counters are atomic, so tests can poll them
    // without the lock.
    std::mutex mutex;
    std::condition_variable opened;
    bool gated = false;
    // Holds functions instead of lists, so that an entry can also throw. Entries are used in
    // order, one per request.
    std::deque<std::function<std::vector<HostedPullRequest>()>> answers;
    std::atomic<int> requestCount{0};
    std::atomic<int> remoteCount{0};
    std::optional<HostingRemote> remote = HostingRemote{"github.com", "o/r", "feature"};

    void open()
    {
        std::lock_guard lock(mutex);
        gated = false;
        opened.notify_all();
    }
};

// Fills in just the number and the link made from it, so two calls with the same number compare
// equal in the expected lists.
HostedPullRequest pull(int number)
{
    HostedPullRequest request;
    request.number = number;
    request.url = "https://github.com/o/r/pull/" + std::to_string(number);
    return request;
}

class PullRequestInspectorModelTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    Date clock = Date(std::chrono::duration<double>(1'700'000'000));
    HostingAccount account{Uuid::random(), HostingService::github, "github.com", "me", HostingAccount::Method::token};
    // Must stay the last member: its initializer calls makeModel, which uses the members above.
    // Being last, it is also destroyed before them.
    std::unique_ptr<Model> model = makeModel();

    std::unique_ptr<Model> makeModel()
    {
        // The two service functions hold their own shared pointer, so a request still waiting
        // after the model is gone has a valid service. The clock function reads the fixture's
        // member, so a change to clock shows at once.
        return std::make_unique<Model>(
        [service = service](const std::string& path, std::stop_token) -> std::optional<HostingRemote> {
            ++service->remoteCount;
            std::lock_guard lock(service->mutex);
            if (!service->remote) return std::nullopt;
            HostingRemote remote = *service->remote;
            // A path other than "/w" becomes the branch name. "/b0" and "/b1" therefore give
            // different remotes, and each has its own cached answer.
            if (path != "/w") remote.branch = path;
            return remote;
        },
        [service = service](const HostingRemote&, const HostingAccount&, std::stop_token stop) {
            // Counted before the gate, so a test can wait for the count to know that a request has
            // arrived and is being held.
            ++service->requestCount;
            std::function<std::vector<HostedPullRequest>()> answer;
            {
                std::unique_lock lock(service->mutex);
                // A stop request does not notify the condition, so a held request that was
                // cancelled leaves only when open wakes it.
                service->opened.wait(lock, [&] { return !service->gated || stop.stop_requested(); });
                // This check comes before the queue is touched, so a cancelled request uses up no
                // answer and the next one goes to the request that is still wanted.
                if (stop.stop_requested()) throw CancellationError();
                // With nothing queued, a request succeeds with pull request 1, so tests queue
                // entries only for other results.
                if (service->answers.empty()) return std::vector<HostedPullRequest>{pull(1)};
                answer = service->answers.front();
                service->answers.pop_front();
            }
            return answer();
        },
        [this] { return clock; }, scheduler);
    }

    void answer(std::vector<HostedPullRequest> requests)
    {
        std::lock_guard lock(service->mutex);
        service->answers.push_back([requests] { return requests; });
    }
    void fail(HostingError error)
    {
        std::lock_guard lock(service->mutex);
        service->answers.push_back([error]() -> std::vector<HostedPullRequest> { throw error; });
    }
    // An empty account list stands for the fixture's account. A test that needs no accounts at all
    // has to call the model directly.
    Task load(bool force = false, std::vector<HostingAccount> accounts = {}, std::uint64_t revision = 1,
              const std::string& path = "/w")
    {
        if (accounts.empty()) accounts = {account};
        return model->load(path, "feature", accounts, revision, force);
    }
    // Moves both clocks; the wall clock may be told to move less.
    void advance(double seconds, std::optional<double> wallSeconds = std::nullopt)
    {
        // The wall clock moves first, because advancing the scheduler can fire a timer whose work
        // reads the new time.
        clock += std::chrono::duration<double>(wallSeconds.value_or(seconds));
        scheduler->advance(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    }
    double secondsUntilRefresh() const { return (*model->nextRefreshAt() - clock).count(); }
    // The count alone rises before the answer is handled. A pending timer as well shows that the
    // pass has ended and the next refresh is planned.
    bool settled(int requests) { return pumpUntil([&] { return service->requestCount == requests && scheduler->pendingCount() > 0; }); }
    // Null unless the state is Loaded. The pointer leads into the model's own state, so tests
    // fetch it again after each change.
    const Model::Loaded* loaded() const { return std::get_if<Model::Loaded>(&model->state()); }
};

} // namespace

TEST_F(PullRequestInspectorModelTest, NoAccountOnTheHostAsksToConnect)
{
    HostingAccount other = account;
    other.host = "GitHub.com"; // a different letter case is another host
    auto task = model->load("/w", "feature", {other}, 1, false);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model->state(), Model::State(Model::Connect{*service->remote}));
    // With no account to ask for, nothing is scheduled, and the load ends without being cancelled.
    EXPECT_FALSE(model->nextRefreshAt());
    EXPECT_EQ(service->requestCount, 0);

    auto empty = model->load("/w", "feature", {}, 1, false);
    ASSERT_TRUE(pumpUntil([&] { return empty.isFinished(); }));
    EXPECT_EQ(model->state(), Model::State(Model::Connect{*service->remote}));
}

TEST_F(PullRequestInspectorModelTest, NoRemoteIsUnavailable)
{
    service->remote.reset();
    auto task = load();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model->state(), Model::State(Model::Unavailable{}));
    EXPECT_FALSE(model->refreshError());
}

TEST_F(PullRequestInspectorModelTest, TheFirstMatchingAccountIsUsed)
{
    HostingAccount second = account;
    second.id = Uuid::random();
    second.username = "second";
    // Both accounts are on the remote's host, so the order of the list decides.
    auto task = load(false, {account, second});
    ASSERT_TRUE(pumpUntil([&] { return loaded() != nullptr; }));
    EXPECT_EQ(loaded()->account, account);
    EXPECT_EQ(loaded()->requests, std::vector<HostedPullRequest>{pull(1)});
    task.cancel();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, AFailedRefreshKeepsTheListAndTheNextSuccessClearsTheError)
{
    int changes = 0;
    QObject::connect(model.get(), &Model::stateChanged, [&] { ++changes; });
    auto task = load();
    ASSERT_TRUE(settled(1));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(secondsUntilRefresh(), 60);
    const int changesAfterLoad = changes;

    // Queued before the time moves, because the refresh that advance sets off takes its answer
    // from the queue.
    fail(HostingError::message("Service down."));
    advance(60);
    ASSERT_TRUE(settled(2));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(model->refreshError(), "Service down.");
    // The first failure waits 60 seconds, the same as after a success; longer waits start with the
    // second failure in a row.
    EXPECT_EQ(secondsUntilRefresh(), 60);
    EXPECT_EQ(changes, changesAfterLoad); // the list never left the screen

    answer({pull(2)});
    advance(60);
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(loaded()->requests, std::vector<HostedPullRequest>{pull(2)});
    EXPECT_FALSE(model->refreshError());
    task.cancel();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, FailuresBackOffUpToFifteenMinutes)
{
    for (int index = 0; index < 6; ++index) fail(HostingError::message("Down."));
    auto task = load();
    std::vector<double> delays;
    for (int attempt = 1; attempt <= 6; ++attempt) {
        ASSERT_TRUE(settled(attempt));
        delays.push_back(secondsUntilRefresh());
        // No step follows the sixth failure. A seventh request would find the queue empty and
        // succeed, which would replace the Failed state checked below.
        if (attempt < 6) advance(delays.back());
    }
    // The wait doubles from 60 seconds with each failure; the fifth would be 960 and is held at
    // 900, which is 15 minutes.
    EXPECT_EQ(delays, (std::vector<double>{60, 120, 240, 480, 900, 900}));
    EXPECT_EQ(model->state(), Model::State(Model::Failed{"Down."}));
    // Six requests failed, but the count stops at 5, where the wait has already reached its limit.
    EXPECT_EQ(model->failureCount(), 5);
    task.cancel();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, RateLimitsWaitForTheServiceRetryTime)
{
    fail(HostingError::rateLimited(3600));
    fail(HostingError::rateLimited(std::nullopt));
    auto task = load();
    ASSERT_TRUE(settled(1));
    // The time named by the service is used as it is, even though 3600 is above the 900 second
    // limit for ordinary failures.
    EXPECT_EQ(secondsUntilRefresh(), 3600);
    advance(3600);
    ASSERT_TRUE(settled(2));
    // Without a time from the service the usual back-off applies. This is the second failure in a
    // row, so the wait is 120 seconds and not 60.
    EXPECT_EQ(secondsUntilRefresh(), 120);
    task.cancel();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, SignInAccessAndNotFoundStopRetryingUntilForced)
{
    for (auto error : {HostingError::authenticationRequired(), HostingError::accessDenied(), HostingError::notFound()}) {
        // The service and its count live through all three cases, so each case compares with the
        // count at its own start.
        const int before = service->requestCount;
        fail(error);
        auto task = load();
        // The load finishes without a cancel, because these errors leave no later retry to wait
        // for.
        ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
        EXPECT_EQ(service->requestCount, before + 1);
        EXPECT_FALSE(model->nextRefreshAt());
        EXPECT_TRUE(model->automaticRetryStopped());
        EXPECT_EQ(model->state(), Model::State(Model::Failed{error.localizedDescription()}));

        // The same unforced load asks nothing; a forced one asks again.
        auto again = load();
        ASSERT_TRUE(pumpUntil([&] { return again.isFinished(); }));
        EXPECT_EQ(service->requestCount, before + 1);
        auto forced = load(true);
        ASSERT_TRUE(pumpUntil([&] { return loaded() != nullptr; }));
        EXPECT_EQ(service->requestCount, before + 2);
        forced.cancel();
        ASSERT_TRUE(pumpUntil([&] { return forced.isFinished(); }));
        // A new model clears the loaded list and the retry state before the next error is tried.
        model = makeModel();
    }
}

TEST_F(PullRequestInspectorModelTest, ConcurrentLoadsJoinOrSupersede)
{
    service->gated = true;
    auto first = load();
    // The first request has to be held at the gate before the next loads start, or there might be
    // no running pass to join.
    ASSERT_TRUE(pumpUntil([&] { return service->requestCount == 1; }));
    // The same question joins the running pass.
    auto joined = load();
    // A forced question does not join an unforced pass: it cancels it and asks again.
    auto forced = load(true);
    ASSERT_TRUE(pumpUntil([&] { return service->requestCount == 2; }));
    // A forced question joins a forced pass.
    auto forcedAgain = load(true);
    // Both requests are waiting when this is queued. The cancelled one throws before it takes an
    // answer, so the single entry reaches the forced pass.
    answer({pull(7)});
    service->open();
    ASSERT_TRUE(pumpUntil([&] { return loaded() != nullptr; }));
    EXPECT_EQ(service->requestCount, 2);
    EXPECT_EQ(loaded()->requests, std::vector<HostedPullRequest>{pull(7)});
    for (auto* task : {&first, &joined, &forced, &forcedAgain}) task->cancel();
    ASSERT_TRUE(pumpUntil([&] { return first.isFinished() && joined.isFinished() && forced.isFinished() &&
                                       forcedAgain.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, AnOlderPassFinishingLateChangesNothing)
{
    service->gated = true;
    auto old = load(false, {}, 1, "/old");
    ASSERT_TRUE(pumpUntil([&] { return service->requestCount == 1; }));
    old.cancel();
    {
        std::lock_guard lock(service->mutex);
        // Set without a notification, so the old request goes on waiting while the new one finds
        // the gate open. The call to open below then wakes the old one, which makes it finish
        // late.
        service->gated = false;
    }
    auto current = load(false, {}, 1, "/w");
    service->open();
    ASSERT_TRUE(pumpUntil([&] { return loaded() != nullptr && old.isFinished(); }));
    // A late result from the old pass would show "/old" as the branch.
    EXPECT_EQ(loaded()->remote.branch, "feature");
    current.cancel();
    ASSERT_TRUE(pumpUntil([&] { return current.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, ARevisionChangeKeepsTheListAndUsesAFreshAnswer)
{
    auto first = load(false, {}, 1);
    ASSERT_TRUE(settled(1));
    first.cancel();
    ASSERT_TRUE(pumpUntil([&] { return first.isFinished(); }));
    // Counting starts after the first list is shown, so one more state change would mean that the
    // list was replaced or taken away.
    int changes = 0;
    QObject::connect(model.get(), &Model::stateChanged, [&] { ++changes; });
    advance(30);
    auto second = load(false, {}, 2);
    // The second remote lookup shows that the new revision ran a pass of its own, although it sent
    // no request.
    ASSERT_TRUE(pumpUntil([&] { return service->remoteCount == 2 && scheduler->pendingCount() > 0; }));
    EXPECT_EQ(service->requestCount, 1); // served from the answer 30 s ago
    EXPECT_EQ(changes, 0);
    // The answer is 30 seconds old and is kept for 60, so the refresh is due in the other 30.
    EXPECT_EQ(secondsUntilRefresh(), 30);
    second.cancel();
    ASSERT_TRUE(pumpUntil([&] { return second.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, AWakeUpBeforeTheAnswerAgesShowsItAgain)
{
    auto task = load();
    ASSERT_TRUE(settled(1));
    // The sleeping clock ran the full minute, the wall clock only half of it.
    advance(60, 30);
    ASSERT_TRUE(pumpUntil([&] { return scheduler->pendingCount() > 0; }));
    EXPECT_EQ(service->requestCount, 1);
    EXPECT_EQ(secondsUntilRefresh(), 30);
    EXPECT_EQ(scheduler->nextDue(), std::chrono::milliseconds(30000));
    task.cancel();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
}

TEST_F(PullRequestInspectorModelTest, TheCacheIsEmptiedWhenItHoldsFiftyOneAnswers)
{
    // Indexes 0 to 51 make 52 branches. Storing the last one finds 51 answers held, empties the
    // cache and leaves "/b51" alone in it. The clock stands still, so no answer is asked again
    // because of its age.
    for (int index = 0; index <= 51; ++index) {
        auto task = model->refresh("/b" + std::to_string(index), "feature", {account}, 1, false);
        ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    }
    EXPECT_EQ(service->requestCount, 52);
    // The 52nd store emptied the cache first: the first branch is asked again, the last is not.
    auto last = model->refresh("/b51", "feature", {account}, 1, false);
    ASSERT_TRUE(pumpUntil([&] { return last.isFinished(); }));
    EXPECT_EQ(service->requestCount, 52);
    auto first = model->refresh("/b0", "feature", {account}, 1, false);
    ASSERT_TRUE(pumpUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(service->requestCount, 53);
}

TEST_F(PullRequestInspectorModelTest, ARemovedModelEndsItsCallers)
{
    service->gated = true;
    auto task = load();
    ASSERT_TRUE(pumpUntil([&] { return service->requestCount == 1; }));
    model.reset();
    // Checked without pumping: destroying the model must itself finish the task, even while the
    // request is still held.
    EXPECT_TRUE(task.isFinished());
    service->open();
    // Gives the released request time to come back, so that a result that still reached for the
    // destroyed model would show up within this test.
    tandril::testing::pumpFor(std::chrono::milliseconds(50));
}

#include "app/accounts/HostingAccountsStore.h"
#include "app/workspace/inspector/PullRequestModelSource.h"
#include "app/workspace/inspector/PullRequestsInspectorCard.h"

TEST_F(PullRequestInspectorModelTest, TheInspectorCardSeesTheModelThroughItsSource)
{
    PullRequestModelSource source(model.get());
    int changes = 0;
    QObject::connect(&source, &InspectorPullRequestSource::changed, [&] { ++changes; });
    // Before any load the source reports loading, not unavailable.
    EXPECT_EQ(source.state().kind, InspectorPullRequestSource::State::Kind::loading);
    auto task = source.load("/w", "feature", {account}, 1, false);
    ASSERT_TRUE(pumpUntil([&] { return source.state().kind == InspectorPullRequestSource::State::Kind::loaded; }));
    EXPECT_GT(changes, 0);
    auto state = source.state();
    EXPECT_EQ(state.account, account);
    EXPECT_EQ(state.remote, *service->remote);
    EXPECT_EQ(state.requests, std::vector<HostedPullRequest>{pull(1)});
    EXPECT_EQ(PullRequestModelSource::converted(Model::Failed{"Down."}).message, "Down.");
    EXPECT_EQ(PullRequestModelSource::converted(Model::Unavailable{}).kind,
              InspectorPullRequestSource::State::Kind::unavailable);
    EXPECT_EQ(PullRequestModelSource::converted(Model::Connect{*service->remote}).remote, *service->remote);
    task.cancel();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));

    // Two requests to connect the same host are two requests: the Accounts pane sees each.
    SharedValue::resetAll();
    auto pending = sharedPendingHostingAccountSetup();
    const HostingRemote remote{"gitlab.com", "group/project", "feature"};
    pending->set(std::optional<HostingAccountSetup>(PullRequestsInspectorCard::connectSetup(remote)));
    auto first = pendingHostingAccountSetup(*pending);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->host, "gitlab.com");
    EXPECT_EQ(first->service, HostingService::gitlab);
    EXPECT_FALSE(first->account);
    pending->set(std::optional<HostingAccountSetup>(PullRequestsInspectorCard::connectSetup(remote)));
    // The two setups describe the same host, so only a new id for each lets an observer tell the
    // second request from the first.
    EXPECT_NE(pendingHostingAccountSetup(*pending)->id, first->id);
    SharedValue::resetAll();
}

// A remote written with the https default port (or an account stored with it) is the same host
// as one without: the account is found through the repository's real remote.
TEST(PullRequestInspectorModelHosts, TheDefaultPortDoesNotHideTheAccount)
{
    tandril::testing::GitServiceFixture git;
    const auto repository = git.sandbox.makeRepository("app");
    auto scheduler = std::make_shared<FakeScheduler>();
    std::atomic<int> asked{0};
    // The model borrows the repository fixture and the counter. Both are declared before it and so
    // are destroyed after it.
    Model model([&git](const std::string& path, std::stop_token) { return git.service.hostingRemote(path); },
                [&asked](const HostingRemote&, const HostingAccount&, std::stop_token) {
                    ++asked;
                    return std::vector<HostedPullRequest>{pull(1)};
                },
                [] { return Date(std::chrono::duration<double>(1'700'000'000)); }, scheduler);
    const struct {
        const char* remoteURL;
        const char* accountHost;
    } cases[] = {
        {"https://git.example.com:443/o/r.git", "git.example.com"},
        {"https://git.example.com/o/r.git", "git.example.com:443"},
    };
    std::uint64_t revision = 0;
    for (const auto& testCase : cases) {
        // Git refuses to add a remote under a name already in use, so origin is removed before
        // each case sets its own link.
        git.sandbox.gitSucceeds(repository, {"remote", "remove", "origin"});
        git.sandbox.git(repository, {"remote", "add", "origin", testCase.remoteURL});
        HostingAccount account{Uuid::random(), HostingService::gitlab, testCase.accountHost, "me",
                               HostingAccount::Method::token};
        // The next revision and the force flag make each case a new question, so an answer from
        // the case before is not used.
        auto task = model.load(repository, "main", {account}, ++revision, true);
        ASSERT_TRUE(pumpUntil([&] {
            const auto* loaded = std::get_if<Model::Loaded>(&model.state());
            // The state may still hold the list from the case before. Each case has an account
            // with a random id, so comparing accounts tells the new result from the old one.
            return loaded && loaded->account == account;
        })) << testCase.remoteURL;
        task.cancel();
        ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    }
    EXPECT_EQ(asked, 2);
}
