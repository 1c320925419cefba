/*
 * Drives TandrilModel with git listings that the test itself answers, so it can stop the model at
 * a chosen moment and look at its state. A refresh request makes the model call one of the two
 * operations from FakeListings, which records the call and blocks its worker on a promise. The
 * test waits for the call with awaitCount, resolves it by index with answer or fail, then pumps
 * until the model shows the outcome. The wait has to come first, because an index that is not
 * recorded yet throws. The last two tests need no listings: they check refreshInvalidatesHosting
 * and the placeholder WorkspaceDataClient directly.
 */
#include "app/concurrency/Background.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceDataClient.h"
#include "app/workspace/AppTestSupport.h"

#include "core/Dependencies.h"
#include "services/git/GitError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace tandril {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using Snapshots = TandrilModel::Snapshots;

// The last constructor argument is true for the path /r/main alone, so /o/main gets false. Tests
// pass another head, such as "b2", to tell a later listing's result from an earlier one.
WorktreeSnapshot snapshot(const std::string& path, const std::string& branch, const std::string& head = "a1")
{
    return WorktreeSnapshot(path, branch, head, GitStatus{}, path == "/r/main");
}

// Git listings the test answers one by one; each call blocks its worker until answered or stopped.
class FakeListings {
public:
    // Holds what the model passed to one operation. The promise is shared, so a copy returned by
    // call() still resolves the promise the worker is waiting on.
    struct Call {
        Uuid repositoryID;
        TandrilModel::ChangedPaths changedPaths; // absent: a full listing
        // Stays empty for calls that come through worktrees(), which is given no earlier
        // snapshots.
        Snapshots previous;
        std::shared_ptr<std::promise<Snapshots>> answer;
    };

    // The returned operation captures this, so the FakeListings must outlive each worker that runs
    // it. Tests therefore declare it before the model.
    TandrilModel::WorktreesOperation worktrees()
    {
        // Full listings go into the same log as incremental ones, as everything() with no previous
        // snapshots. One index sequence then shows the order in which both kinds started.
        return [this](const Repository& repository, std::stop_token stop) {
            return wait(record(repository.id, ChangedPaths::everything(), {}), stop);
        };
    }
    TandrilModel::ChangedWorktreesOperation changedWorktrees()
    {
        // The arguments are recorded in the order id, paths, previous, while the operation
        // receives previous before paths.
        return [this](const Repository& repository, const Snapshots& previous, const TandrilModel::ChangedPaths& paths,
                      std::stop_token stop) { return wait(record(repository.id, paths, previous), stop); };
    }

    std::size_t count() const
    {
        // Workers append to the log while the test thread reads it, so even the size needs the
        // lock.
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    // Returns a copy, so the caller can use the promise after the lock is released. An index that
    // is not recorded yet makes at() throw std::out_of_range.
    Call call(std::size_t index) const
    {
        std::lock_guard lock(mutex_);
        return calls_.at(index);
    }
    // Succeeds as soon as at least this many calls exist. To show that no further call starts, a
    // test also pumps for a while and then compares count() exactly.
    bool awaitCount(std::size_t count) const
    {
        return pumpUntil([&] { return this->count() >= count; });
    }
    // The call for a repository (workers record concurrent calls in any order).
    std::size_t indexOf(const Uuid& repositoryID) const
    {
        // The first match wins, so a repository listed twice yields its older call. With no match
        // the result is the number of calls: with two recorded, a missing repository gives 2 and
        // fails a check for less than 2.
        std::lock_guard lock(mutex_);
        for (std::size_t index = 0; index < calls_.size(); ++index) {
            if (calls_[index].repositoryID == repositoryID) {
                return index;
            }
        }
        return calls_.size();
    }
    // A promise can be resolved once, so a given index takes either one answer or one fail; a
    // second attempt throws std::future_error. The lock is already released when the value is set.
    void answer(std::size_t index, Snapshots snapshots) { call(index).answer->set_value(std::move(snapshots)); }
    // The stored GitError is rethrown by future.get() on the worker, so the model sees it as if
    // the listing itself had thrown.
    void fail(std::size_t index, const std::string& message)
    {
        call(index).answer->set_exception(std::make_exception_ptr(GitError::commandFailed(message)));
    }

private:
    // Runs on the worker before it starts to wait. Once count() includes the call, the test may
    // answer at once: the promise keeps a value that arrives before get_future() is called.
    std::shared_ptr<std::promise<Snapshots>> record(const Uuid& id, TandrilModel::ChangedPaths paths, Snapshots previous)
    {
        auto answer = std::make_shared<std::promise<Snapshots>>();
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{id, std::move(paths), std::move(previous), answer});
        return answer;
    }
    Snapshots wait(const std::shared_ptr<std::promise<Snapshots>>& answer, std::stop_token stop) const
    {
        // Read once when the wait begins, so changing ignoresStop later affects new calls and not
        // those already blocked.
        const bool honoursStop = !ignoresStop;
        auto future = answer->get_future();
        // A future can't be woken by a stop token, so the loop polls and notices a stop after
        // about 2 ms. Readiness is tested first, so an answer that is already there wins over a
        // stop that arrives at the same time.
        while (future.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            if (honoursStop && stop.stop_requested()) {
                // Leaves the promise unresolved. The model receives a cancellation instead of a
                // GitError, and the tests below expect no error message from it.
                throw CancellationError();
            }
        }
        return future.get();
    }

    // Mutable so that the const readers can lock it. It guards calls_.
    mutable std::mutex mutex_;
    // Kept in the order of recording; the position is the index that answer, fail and call take.
    std::deque<Call> calls_;

public:
    // Calls started while set run to their answer even when stopped (git that finished anyway).
    std::atomic<bool> ignoresStop = false;
};

// Member order matters: the model's operations point into listings and its clock reads the
// fixture, so model is declared last and is destroyed before both.
class TandrilModelTest : public ::testing::Test {
protected:
    TandrilModelTest()
        : model(listings.worktrees(), listings.changedWorktrees(), [this] { return clock; })
    {
    }

    Repository repository{Uuid::random(), "r", "/r/main"};
    Repository other{Uuid::random(), "o", "/o/main"};
    // A fixed time lets a test compare a stored refresh time exactly.
    Date clock{std::chrono::seconds(1000)};
    FakeListings listings;
    TandrilModel model;
};

TEST_F(TandrilModelTest, FullRefreshesShareOneRunningListing)
{
    // Both requests are made before any answer is given, so the second finds the first still under
    // way and joins it.
    auto first = model.refreshRepository(repository);
    auto second = model.refreshRepository(repository);
    ASSERT_TRUE(listings.awaitCount(1));
    EXPECT_TRUE(model.refreshingRepositoryIDs().contains(repository.id));
    listings.answer(0, {snapshot("/r/main", "main")});
    ASSERT_TRUE(pumpUntil([&] { return first.isFinished() && second.isFinished(); }));
    // A listing queued behind the first would start only now, after the first has ended. Pumping a
    // little longer gives it time to show up in the count.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(listings.count(), 1u);
    EXPECT_EQ(model.worktreesByRepositoryID().at(repository.id), Snapshots{snapshot("/r/main", "main")});
    EXPECT_FALSE(model.refreshingRepositoryIDs().contains(repository.id));
    EXPECT_EQ(model.lastRefreshedAtByWorktreeID().at("/r/main"), clock);
    // Two callers but one listing, so the revision is 1: it counts completed listings and not
    // requests.
    EXPECT_EQ(model.gitMetadataRevision(repository.id), 1u);
}

// Which listing runs second, and with what, when a request arrives while another one runs.
TEST_F(TandrilModelTest, RequestsWaitBehindRunningRefreshes)
{
    // secondIsFull also states what the second listing must look like. The report without paths
    // sets it to true, because it has to list everything even though it is requested through
    // refreshChangedWorktrees.
    struct Case {
        const char* name;
        bool firstIsFull;
        bool secondIsFull;
        bool secondIsReport = false; // a change report without paths: lists in full, never joins
    };
    const Case cases[] = {
        {"full waits behind incremental", false, true},
        {"incremental waits behind full", true, false},
        {"incremental waits behind incremental", false, false},
        {"report without paths waits behind full", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake and model for each case make the indices start at 0 again. The fake comes
        // first so that it outlives the model that uses it.
        FakeListings fake;
        TandrilModel local(fake.worktrees(), fake.changedWorktrees(), TandrilModel::systemClock());
        auto start = [&](bool full) {
            return full ? local.refreshRepository(repository)
                        : local.refreshChangedWorktrees(repository, std::set<std::string>{"/r/main"});
        };
        auto first = start(c.firstIsFull);
        // ChangedPaths::everything() stands for a report that names no paths. Unlike a second
        // refreshRepository call, it must not be satisfied by the full listing already running.
        auto second = c.secondIsReport ? local.refreshChangedWorktrees(repository, ChangedPaths::everything())
                                       : start(c.secondIsFull);
        ASSERT_TRUE(fake.awaitCount(1));
        // Reaching one call doesn't prove that the second is held back, so there is time here for
        // it to start wrongly before the exact count.
        pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(fake.count(), 1u) << "the second request must not start while the first runs";
        fake.answer(0, {snapshot("/r/main", "main")});
        ASSERT_TRUE(fake.awaitCount(2));
        EXPECT_TRUE(first.isFinished());
        EXPECT_EQ(fake.call(1).changedPaths.isEverything(), c.secondIsFull);
        // An incremental listing gets the snapshots stored when it starts, not those known when it
        // was requested. Nothing was stored at the time of the request, yet call 1 receives the
        // "a1" snapshot that call 0 has just delivered.
        EXPECT_EQ(fake.call(1).previous, c.secondIsFull ? Snapshots{} : Snapshots{snapshot("/r/main", "main")});
        // Only a full listing marks the repository as refreshing; an incremental one runs without
        // showing there.
        EXPECT_EQ(local.refreshingRepositoryIDs().contains(repository.id), c.secondIsFull);
        // The head "b2" differs from the first answer's "a1", so the last check can tell that the
        // second result replaced the first.
        fake.answer(1, {snapshot("/r/main", "main", "b2")});
        ASSERT_TRUE(pumpUntil([&] { return second.isFinished(); }));
        EXPECT_EQ(local.worktreesByRepositoryID().at(repository.id), Snapshots{snapshot("/r/main", "main", "b2")});
    }
}

TEST_F(TandrilModelTest, RemovalDropsTheOldGenerationsOutcomeAndLaterReports)
{
    model.refreshRepository(repository);
    ASSERT_TRUE(listings.awaitCount(1));
    listings.answer(0, {snapshot("/r/main", "main")});
    // The removal below needs stored state to clear, so the first listing must have been taken
    // over by the model before the test goes on.
    ASSERT_TRUE(pumpUntil([&] { return model.worktreesByRepositoryID().contains(repository.id); }));

    auto incremental = model.refreshChangedWorktrees(repository, std::set<std::string>{"/r/main"});
    ASSERT_TRUE(listings.awaitCount(2));
    auto waitingFull = model.refreshRepository(repository); // waits behind the incremental one
    // The fake honours stops here, so call 1 ends by cancellation without an answer. The removal
    // has to end the running refresh and the one queued behind it.
    model.removeRepository(repository.id);
    // The three tables must be empty as soon as removeRepository returns, hence no pumping before
    // these checks.
    EXPECT_TRUE(model.worktreesByRepositoryID().empty());
    EXPECT_TRUE(model.gitMetadataRevisionByRepositoryID().empty());
    EXPECT_TRUE(model.lastRefreshedAtByWorktreeID().empty());
    // The removal cancelled the listing; the waiting full refresh starts nothing.
    ASSERT_TRUE(pumpUntil([&] { return incremental.isFinished() && waitingFull.isFinished(); }));
    // If the queued full refresh had survived the removal, it would start about now and raise the
    // count to 3.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(listings.count(), 2u);
    EXPECT_TRUE(model.worktreesByRepositoryID().empty());
    EXPECT_TRUE(model.errorsByRepositoryID().empty());

    auto ignored = model.refreshChangedWorktrees(repository, ChangedPaths::everything());
    // Already finished on return, without pumping: a change report for a removed repository starts
    // no work.
    EXPECT_TRUE(ignored.isFinished());
    // A full refresh still lists a removed identifier (the repository may be added again).
    model.refreshRepository(repository);
    // The third call must be the full refresh just requested. The ignored report added none, so
    // its index is 2.
    ASSERT_TRUE(listings.awaitCount(3));
    listings.answer(2, {snapshot("/r/main", "main")});
    ASSERT_TRUE(pumpUntil([&] { return model.worktreesByRepositoryID().contains(repository.id); }));
}

TEST_F(TandrilModelTest, AFailureKeepsTheSnapshotsBesideTheMessageUntilTheNextSuccess)
{
    model.refreshRepository(repository);
    ASSERT_TRUE(listings.awaitCount(1));
    listings.answer(0, {snapshot("/r/main", "main")});
    ASSERT_TRUE(pumpUntil([&] { return model.worktreesByRepositoryID().contains(repository.id); }));

    model.refreshRepository(repository);
    ASSERT_TRUE(listings.awaitCount(2));
    // The message ends in a line break on purpose; the stored error is expected without it.
    listings.fail(1, "fatal: not a git repository\n");
    ASSERT_TRUE(pumpUntil([&] { return model.errorsByRepositoryID().contains(repository.id); }));
    EXPECT_EQ(model.errorsByRepositoryID().at(repository.id), "fatal: not a git repository");
    // The failed listing leaves the earlier snapshots in place, and the revision below stays at 1
    // because only a success can raise it.
    EXPECT_EQ(model.worktreesByRepositoryID().at(repository.id), Snapshots{snapshot("/r/main", "main")});
    EXPECT_EQ(model.gitMetadataRevision(repository.id), 1u);
    EXPECT_FALSE(model.refreshingRepositoryIDs().contains(repository.id));

    model.refreshRepository(repository);
    ASSERT_TRUE(listings.awaitCount(3));
    listings.answer(2, {snapshot("/r/main", "main")});
    // Waits for the error to go and not for worktrees to appear, because those from the first
    // listing are there all along and would end the wait too early.
    ASSERT_TRUE(pumpUntil([&] { return !model.errorsByRepositoryID().contains(repository.id); }));
    EXPECT_EQ(model.gitMetadataRevision(repository.id), 2u) << "every full success raises the revision";
}

TEST_F(TandrilModelTest, RefreshingManyRepositoriesRunsTwoAtATime)
{
    std::vector<Repository> repositories;
    // Four repositories against a limit of two: r0 and r1 start together, r2 takes the first free
    // place and r3 the next.
    for (int index = 0; index < 4; ++index) {
        repositories.emplace_back(Uuid::random(), "r" + std::to_string(index), "/r" + std::to_string(index));
    }
    auto all = model.refreshRepositories(repositories);
    ASSERT_TRUE(listings.awaitCount(2));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(listings.count(), 2u);
    // The two workers may record their calls in either order, so the test checks that both are
    // among the first two without fixing which is which.
    EXPECT_LT(listings.indexOf(repositories[0].id), 2u);
    EXPECT_LT(listings.indexOf(repositories[1].id), 2u);
    // Ends the second repository before the first, which shows that either one's end frees a
    // place; the model doesn't wait for the whole pair.
    listings.answer(listings.indexOf(repositories[1].id), {});
    ASSERT_TRUE(listings.awaitCount(3));
    EXPECT_EQ(listings.call(2).repositoryID, repositories[2].id) << "the next one starts when one ends";
    listings.answer(listings.indexOf(repositories[0].id), {});
    // Repositories 0, 1 and 2 are now answered, so the fourth is the only one left to run and the
    // combined task must still be open.
    listings.answer(2, {});
    ASSERT_TRUE(listings.awaitCount(4));
    EXPECT_FALSE(all.isFinished());
    // Every answer in this test is an empty list. A repository with no worktrees still counts as
    // loaded, so refreshUnloadedRepositories finds nothing to start afterwards.
    listings.answer(3, {});
    ASSERT_TRUE(pumpUntil([&] { return all.isFinished(); }));

    // Everything is loaded now: nothing to do, and the call ends at once.
    EXPECT_TRUE(model.refreshUnloadedRepositories(repositories).isFinished());
    // With no repositories there is no listing whose end could finish the task, so it must come
    // back already finished.
    EXPECT_TRUE(model.refreshRepositories({}).isFinished());
}

TEST_F(TandrilModelTest, ChatsAreKeptOnlyForListedWorktrees)
{
    model.refreshRepository(repository);
    ASSERT_TRUE(listings.awaitCount(1));
    listings.answer(0, {snapshot("/r/main", "main"), snapshot("/r/feature", "feature")});
    ASSERT_TRUE(pumpUntil([&] { return model.worktreesByRepositoryID().contains(repository.id); }));

    ChatSession chat;
    chat.id = "c1";
    // /elsewhere is in no stored listing, so its chat is dropped, while the one for /r/feature is
    // kept.
    model.updateChats({{"/r/feature", {chat}}, {"/elsewhere", {chat}}});
    EXPECT_EQ(model.chatsByWorktreePath(), (TandrilModel::ChatTable{{"/r/feature", {chat}}}));

    // The worktree disappears: its chats go with the stored list, its refresh time stays.
    model.refreshChangedWorktrees(repository, std::set<std::string>{"/r/feature"});
    ASSERT_TRUE(listings.awaitCount(2));
    // The answer to an incremental listing is the complete new list, not just the changed paths.
    // Leaving out /r/feature therefore means that this worktree is gone.
    listings.answer(1, {snapshot("/r/main", "main")});
    ASSERT_TRUE(pumpUntil([&] { return model.chatsByWorktreePath().empty(); }));
    EXPECT_TRUE(model.lastRefreshedAtByWorktreeID().contains("/r/feature"));
    EXPECT_EQ(model.gitMetadataRevision(repository.id), 2u) << "a worktree that disappeared changes the branch map";
}

// A listing that ends after its repository was removed, successfully (git finished anyway) or
// not, changes nothing; the removal itself clears the repository's state at once, but a path
// another repository also lists keeps its refresh time and chats.
TEST_F(TandrilModelTest, RemovalDuringARefreshClearsAtOnceAndDropsTheLateOutcome)
{
    for (const bool lateSuccess : {true, false}) {
        SCOPED_TRACE(lateSuccess ? "late success" : "late failure");
        FakeListings fake;
        // Must be set before the first refresh, because each call reads it when its wait begins.
        fake.ignoresStop = true;
        TandrilModel local(fake.worktrees(), fake.changedWorktrees(), [this] { return clock; });
        local.refreshRepository(repository);
        // Each listing is awaited before the next request, which fixes the indices: 0 is
        // repository, 1 is other, and 2 and 3 are repository again.
        ASSERT_TRUE(fake.awaitCount(1));
        fake.answer(0, {snapshot("/r/main", "main"), snapshot("/shared", "s")});
        local.refreshRepository(other);
        ASSERT_TRUE(fake.awaitCount(2));
        fake.answer(1, {snapshot("/o/main", "main"), snapshot("/shared", "s")});
        ASSERT_TRUE(pumpUntil([&] { return local.worktreesByRepositoryID().size() == 2; }));
        ChatSession chat;
        chat.id = "c1";
        local.updateChats({{"/r/main", {chat}}, {"/shared", {chat}}});
        local.refreshRepository(repository);
        ASSERT_TRUE(fake.awaitCount(3));
        // A failure is recorded on purpose, so that the removal also has an error message to
        // clear.
        fake.fail(2, "fatal: broken");
        ASSERT_TRUE(pumpUntil([&] { return local.errorsByRepositoryID().contains(repository.id); }));

        auto running = local.refreshRepository(repository);
        ASSERT_TRUE(fake.awaitCount(4));
        // Confirms that the refresh is under way, so the removal really happens in the middle of
        // it.
        ASSERT_TRUE(local.refreshingRepositoryIDs().contains(repository.id));
        local.removeRepository(repository.id);
        EXPECT_FALSE(local.worktreesByRepositoryID().contains(repository.id));
        EXPECT_TRUE(local.errorsByRepositoryID().empty());
        EXPECT_TRUE(local.refreshingRepositoryIDs().empty());
        EXPECT_FALSE(local.gitMetadataRevisionByRepositoryID().contains(repository.id));
        EXPECT_FALSE(local.currentRefreshTask(repository.id).has_value());
        EXPECT_FALSE(local.lastRefreshedAtByWorktreeID().contains("/r/main"));
        // /shared is also in the other repository's list, so its refresh time and chat survive,
        // while /r/main belonged to the removed repository alone.
        EXPECT_TRUE(local.lastRefreshedAtByWorktreeID().contains("/shared"));
        EXPECT_EQ(local.chatsByWorktreePath(), (TandrilModel::ChatTable{{"/shared", {chat}}}));

        if (lateSuccess) {
            // /r/new was in no earlier listing, so a refresh time for it could come only from this
            // late answer.
            fake.answer(3, {snapshot("/r/main", "main"), snapshot("/r/new", "new")});
        } else {
            fake.fail(3, "fatal: late");
        }
        ASSERT_TRUE(pumpUntil([&] { return running.isFinished(); }));
        // The task may finish before a wrongly kept outcome reaches the tables, so they are
        // checked after some more pumping.
        pumpFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(local.worktreesByRepositoryID().contains(repository.id));
        EXPECT_TRUE(local.errorsByRepositoryID().empty());
        EXPECT_FALSE(local.gitMetadataRevisionByRepositoryID().contains(repository.id));
        EXPECT_FALSE(local.lastRefreshedAtByWorktreeID().contains("/r/new"));
        EXPECT_EQ(local.gitMetadataRevision(other.id), 1u);
    }
}

// Cancelling a change report's caller stops its listing without recording a failure; cancelling
// a full refresh's caller leaves the listing it shares with others running.
TEST_F(TandrilModelTest, CancellingCallers)
{
    // A report without paths lists in full, which is why the repository shows as refreshing below.
    auto report = model.refreshChangedWorktrees(repository, ChangedPaths::everything());
    ASSERT_TRUE(listings.awaitCount(1));
    EXPECT_TRUE(model.refreshingRepositoryIDs().contains(repository.id));
    // The cancellation reaches the listing's stop token and the fake throws CancellationError.
    // Index 0 is never answered.
    report.cancel();
    ASSERT_TRUE(pumpUntil([&] { return report.isFinished(); }));
    EXPECT_FALSE(model.currentRefreshTask(repository.id).has_value());
    EXPECT_TRUE(model.refreshingRepositoryIDs().empty());
    EXPECT_TRUE(model.errorsByRepositoryID().empty());
    EXPECT_FALSE(model.worktreesByRepositoryID().contains(repository.id));

    auto cancelled = model.refreshRepository(repository);
    auto joined = model.refreshRepository(repository);
    // Index 0 belongs to the cancelled report, so the listing shared by these two callers is index
    // 1.
    ASSERT_TRUE(listings.awaitCount(2));
    cancelled.cancel();
    pumpFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(model.currentRefreshTask(repository.id).has_value());
    // The caller's task and the shared refresh task are separate: cancelling the first must not
    // mark the second as cancelled.
    EXPECT_FALSE(model.currentRefreshTask(repository.id)->task.isCancelled());
    EXPECT_FALSE(cancelled.isFinished()) << "the caller still waits for the shared listing";
    listings.answer(1, {snapshot("/r/main", "main")});
    ASSERT_TRUE(pumpUntil([&] { return cancelled.isFinished() && joined.isFinished(); }));
    EXPECT_EQ(model.worktreesByRepositoryID().at(repository.id), Snapshots{snapshot("/r/main", "main")});
}

// The model can go before its listings end: their outcomes are dropped and every waiter ends.
TEST(TandrilModelLifetime, OutcomesAfterTheModelIsGoneAreDropped)
{
    FakeListings fake;
    // Keeps the listing blocked when the model goes and its work is stopped, so the answer really
    // arrives afterwards.
    fake.ignoresStop = true;
    const Repository repository{Uuid::random(), "r", "/r/main"};
    auto model = std::make_unique<TandrilModel>(fake.worktrees(), fake.changedWorktrees(), TandrilModel::systemClock());
    auto incremental = model->refreshChangedWorktrees(repository, std::set<std::string>{"/r/main"});
    ASSERT_TRUE(fake.awaitCount(1));
    // Both requests queue behind the incremental listing. Neither ever gets a listing of its own,
    // so they can end only if the loss of the model releases them.
    auto waitingFull = model->refreshRepository(repository);
    auto waitingReport = model->refreshChangedWorktrees(repository, ChangedPaths::everything());
    model.reset();
    fake.answer(0, {snapshot("/r/main", "main")});
    EXPECT_TRUE(pumpUntil([&] {
        return incremental.isFinished() && waitingFull.isFinished() && waitingReport.isFinished();
    }));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(fake.count(), 1u) << "nothing starts for a model that is gone";
}

TEST(RefreshInvalidatesHosting, ConfigFilesBranchesAndFullListings)
{
    const Snapshots before{snapshot("/r/main", "main", "a1"), snapshot("/r/f", "feature", "a1")};
    // Both heads differ from before but path and branch pairs are the same, so this alone must not
    // invalidate hosting.
    const Snapshots headMoved{snapshot("/r/main", "main", "b2"), snapshot("/r/f", "feature", "c3")};
    const Snapshots branchChanged{snapshot("/r/main", "main", "a1"), snapshot("/r/f", "other", "a1")};
    struct Case {
        const char* name;
        TandrilModel::ChangedPaths paths;
        Snapshots after;
        bool expected;
    };
    // Not a config file, so in the cases that use it the outcome rests on comparing the branches
    // before and after.
    const std::set<std::string> index{"/r/.git/index"};
    // In the duplicate case /r/f appears first with "other" and then with "feature". The later
    // entry counts, so the branches are main and feature as before and the result is false. If the
    // first entry won, the result would be true.
    const Case cases[] = {
        {"full listing", ChangedPaths::everything(), before, true},
        {"repository config", std::set<std::string>{"/r/.git/config"}, before, true},
        {"worktree config", std::set<std::string>{"/r/.git/worktrees/f/config.worktree"}, before, true},
        {"name merely ending in config", std::set<std::string>{"/r/.git/myconfig"}, before, false},
        {"head moved only", index, headMoved, false},
        {"branch changed", index, branchChanged, true},
        {"worktree appeared", index, Snapshots{before[0], before[1], snapshot("/r/g", "g")}, true},
        {"worktree disappeared", index, Snapshots{before[0]}, true},
        {"name merely ending in config.worktree", std::set<std::string>{"/r/.git/worktrees/f/myconfig.worktree"},
         before, false},
        {"config among other paths", std::set<std::string>{"/r/.git/index", "/r/f/.git/config"}, before, true},
        {"later duplicate path wins", index,
         Snapshots{before[0], snapshot("/r/f", "other"), snapshot("/r/f", "feature")}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refreshInvalidatesHosting(c.paths, before, c.after), c.expected) << c.name;
    }
}

TEST(WorkspaceDataClientTestValue, ReportsEveryCallAndThrowsWhereThereIsNoPlaceholder)
{
    Dependencies::TestScope scope;
    auto client = WorkspaceDataClient::testValue();
    const Repository repository(Uuid::random(), "r", "/r");
    // Calls with a harmless empty result return it and still leave a report.
    EXPECT_TRUE(client.worktrees(repository, {}).empty());
    EXPECT_TRUE(client.chats({}, {}, false, {}).empty());
    EXPECT_EQ(client.chatWatchRoots(), FileWatchScope{});
    EXPECT_FALSE(client.isHostedAncestor("a", "b", HostingRemote{}, HostingAccount{}, {}));
    EXPECT_TRUE(client.brakelConfiguration(repository).isAbsent());
    EXPECT_FALSE(client.discoverTasks(repository, "/r", {}).has_value());
    // These two have no value that could stand in for their result, so they throw instead.
    EXPECT_THROW(client.fetchRepository(repository, {}), UnimplementedError);
    EXPECT_THROW(client.cleanupWorktree(WorktreeSnapshot{}, repository, false, std::nullopt, {}), UnimplementedError);
    // Expects one name for each of the eight calls, in call order. The two that threw are
    // included, so a report is made before the exception leaves.
    EXPECT_EQ(takeUnimplementedReports(),
              (std::vector<std::string>{"WorkspaceDataClient.worktrees", "WorkspaceDataClient.chats",
                                        "WorkspaceDataClient.chatWatchRoots", "WorkspaceDataClient.isHostedAncestor",
                                        "WorkspaceDataClient.brakelConfiguration",
                                        "WorkspaceDataClient.discoverTasks", "WorkspaceDataClient.fetchRepository",
                                        "WorkspaceDataClient.cleanupWorktree"}));
}

} // namespace
} // namespace tandril
