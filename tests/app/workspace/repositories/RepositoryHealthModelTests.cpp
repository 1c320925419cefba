/*
 * Checks what RepositoryHealthModel remembers about each worktree: its hosted requests, which
 * merged request heads are confirmed to contain its commit, and the last fetch error of a
 * repository. FakeHosting answers from tables, and each refresh is pumped until its task finishes
 * before the model is read. Ancestry results belong to a path, branch and head together, so a new
 * commit makes earlier answers void. The last two tests feed those results into WorktreeHealth and
 * read them through the inspector's interface.
 */
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/repositories/RepositoryHealthInspectorSource.h"

#include "../AppTestSupport.h"
#include "app/concurrency/Background.h"
#include "core/WorktreeHealth.h"
#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

const HostingRemote remote{"github.com", "o/r", "feature"};

// The id is fixed, so repeated refreshes pass the same account and not a new one each time.
HostingAccount account()
{
    HostingAccount value;
    value.id = Uuid::fromString("00000000-0000-4000-8000-000000000001");
    value.host = "github.com";
    value.username = "me";
    return value;
}

HostedPullRequest request(std::int64_t number, HostedPullRequestState state, std::optional<std::string> head)
{
    HostedPullRequest value;
    value.number = number;
    value.url = "https://github.com/o/r/pull/" + std::to_string(number);
    value.state = state;
    value.headSHA = std::move(head);
    return value;
}

// The branch is "feature" whatever the path, which matches the remote above and the keys used in
// the ancestry queries.
WorktreeSnapshot snapshot(const std::string& path, std::optional<std::string> head, bool primary = false)
{
    GitStatus status;
    status.isKnown = true;
    return WorktreeSnapshot(path, "feature", std::move(head), status, primary);
}

// A hosting side that answers from tables and counts the ancestry questions.
struct FakeHosting {
    // Taken by the request and ancestry callbacks, which share the tables below.
    std::mutex mutex;
    std::vector<HostedPullRequest> requests;
    std::map<std::string, bool> ancestors; // request head -> answer; missing heads fail
    std::vector<std::string> asked;
    std::vector<std::string> fetched;
    // Looked up at the time of each call, so a test can swap in another outcome between two
    // refreshes of the same model.
    std::function<void(const Repository&)> fetch = [](const Repository&) {};

    // The callbacks point back to this object, so it must outlive the model; the fixture declares
    // it first for that reason.
    WorkspaceDataClient client()
    {
        WorkspaceDataClient data = WorkspaceDataClient::testValue();
        data.hostingRemote = [](const std::string&, std::stop_token) { return std::optional(remote); };
        data.pullRequests = [this](const HostingRemote&, const HostingAccount&, std::stop_token) {
            std::lock_guard lock(mutex);
            return requests;
        };
        data.isHostedAncestor = [this](const std::string&, const std::string& descendant, const HostingRemote&,
                                       const HostingAccount&, std::stop_token) {
            std::lock_guard lock(mutex);
            // Recorded before the lookup, so questions that end in a failure are listed as well.
            asked.push_back(descendant);
            const auto answer = ancestors.find(descendant);
            // A head missing from the table stands for a comparison that failed, which the model
            // must keep apart from a plain "no".
            if (answer == ancestors.end()) throw std::runtime_error("comparison failed");
            return answer->second;
        };
        data.fetchRepository = [this](const Repository& repository, std::stop_token) { fetch(repository); };
        return data;
    }
};

struct RepositoryHealthModelTest : ::testing::Test {
    FakeHosting hosting;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    RepositoryHealthModel model{hosting.client(), scheduler, [] { return Date(std::chrono::duration<double>(1.7e9)); }};

    void refresh(const std::vector<WorktreeSnapshot>& worktrees, bool force = true)
    {
        const Task task = model.refresh(worktrees, {}, {account()}, force);
        // A fatal assertion leaves only this helper, so after a timeout the calling test still
        // runs on to its own checks.
        ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    }
};

} // namespace

TEST_F(RepositoryHealthModelTest, AncestryKeepsConfirmedHeadsAndTheLastFailure)
{
    // One request for each path through the check: the worktree's own head, a confirmed head, a
    // failing comparison and a request that is still open.
    hosting.requests = {request(1, HostedPullRequestState::merged, "own"),
                        request(2, HostedPullRequestState::merged, "later"),
                        request(3, HostedPullRequestState::merged, "broken"),
                        request(4, HostedPullRequestState::open, "open-head")};
    hosting.ancestors = {{"later", true}};
    const auto worktree = snapshot("/wt/feature", "own");
    refresh({worktree});
    EXPECT_EQ(model.requests("/wt/feature").size(), 4u);
    EXPECT_EQ(model.hostingRemote("/wt/feature"), remote);
    // The failure on "broken" does not throw away the answer for "later"; the confirmed head and
    // the error are kept side by side.
    EXPECT_EQ(model.mergedAncestorHeads(worktree), (std::set<std::string>{"later"}));
    EXPECT_TRUE(model.ancestryError("/wt/feature", "feature", "own"));
    // The request on the worktree's own head needs no question.
    EXPECT_EQ(hosting.asked, (std::vector<std::string>{"later", "broken"}));

    // A new commit: the old entry goes before the new one is computed.
    hosting.ancestors["broken"] = false;
    hosting.ancestors["own"] = false; // no longer the worktree's head: now it is asked about
    // Same path and branch with another head, so the results stored for "own" no longer apply.
    const auto moved = snapshot("/wt/feature", "newer");
    refresh({moved});
    EXPECT_TRUE(model.mergedAncestorHeads(worktree).empty());
    EXPECT_FALSE(model.ancestryError("/wt/feature", "feature", "own"));
    EXPECT_EQ(model.mergedAncestorHeads(moved), (std::set<std::string>{"later"}));
    // "broken" now answers no, which is a valid result and not an error, so the new entry carries
    // none.
    EXPECT_FALSE(model.ancestryError("/wt/feature", "feature", "newer"));
    EXPECT_EQ(model.ancestryCount(), 1u);

    // The primary worktree and one without a head never get an entry.
    refresh({snapshot("/wt/feature", "newer", true), snapshot("/wt/other", std::nullopt)});
    EXPECT_EQ(model.ancestryCount(), 0u);
    // Both worktrees still have their request models; only the ancestry part is skipped for them.
    EXPECT_EQ(model.requestModelCount(), 2u);

    // Refreshing with no worktrees drops the models of those that went away, so old requests do
    // not linger under their paths.
    refresh({});
    EXPECT_EQ(model.requestModelCount(), 0u);
    EXPECT_TRUE(model.requests("/wt/feature").empty());
}

TEST_F(RepositoryHealthModelTest, RequestsAreEmptyUntilLoaded)
{
    EXPECT_TRUE(model.requests("/nowhere").empty());
    EXPECT_FALSE(model.requestModel("/nowhere"));
    hosting.requests = {request(1, HostedPullRequestState::open, "x")};
    const Task task = model.refresh({snapshot("/wt/a", "x")}, {}, {account()}, false);
    // The request model exists as soon as refresh() returns, before events are pumped, so views
    // can attach to it while it loads.
    ASSERT_NE(model.requestModel("/wt/a"), nullptr);
    EXPECT_TRUE(model.requests("/wt/a").empty()); // still loading
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model.requests("/wt/a").size(), 1u);
}

TEST_F(RepositoryHealthModelTest, FetchFailuresStayUntilTheNextSuccess)
{
    const Repository repository(Uuid::random(), "app", "/repos/app");
    hosting.fetch = [](const Repository&) { throw std::runtime_error("offline"); };
    Task task = model.performRefresh(repository);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model.refreshErrors().at(repository.id), "offline");

    // A cancelled fetch is neither a success nor a new failure, so the earlier message has to
    // stay.
    hosting.fetch = [](const Repository&) { throw CancellationError(); };
    task = model.performRefresh(repository);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model.refreshErrors().at(repository.id), "offline");

    hosting.fetch = [](const Repository&) {};
    task = model.performRefresh(repository);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    // Success removes the entry altogether and does not leave an empty message behind.
    EXPECT_FALSE(model.refreshErrors().contains(repository.id));
}

// A worktree whose commit exists nowhere but in a merged request's history is blocked until the
// hosting side confirms the ancestry.
TEST_F(RepositoryHealthModelTest, AConfirmedMergedRequestLiftsAnUnverifiedHead)
{
    tandril::testing::GitServiceFixture git;
    const std::string repositoryPath = git.sandbox.makeRepository("app");
    git.sandbox.addOrigin(repositoryPath, "origin.git");
    const std::string worktreePath = git.addWorktree(repositoryPath, "feature", "feature");
    // Not pushed, so this commit is on no remote and the worktree starts out blocked.
    git.sandbox.commit(worktreePath, "work.txt", "local only");
    const Repository repository = git.repositoryAt(repositoryPath);
    WorktreeSnapshot linked;
    for (const auto& worktree : git.service.worktrees(repository)) {
        if (worktree.path == worktreePath) linked = worktree;
    }
    // Also catches the case that the loop found no match, since the snapshot would then still be
    // without a head.
    ASSERT_TRUE(linked.head);

    // Built anew on each call from what the model holds at that moment, so the same expression can
    // be checked before and after the refresh.
    auto health = [&] {
        return WorktreeHealth{linked, model.requests(linked.path), StaleWorktreeRules{true, true, true, true, 21},
                              Date(std::chrono::duration<double>(1.7e9)), model.mergedAncestorHeads(linked)};
    };
    EXPECT_EQ(health().cleanupBlocker(), WorktreeCleanupBlocker::unverifiedHead);

    // The request's head differs from the worktree's, so a merged state alone settles nothing and
    // the ancestry answer is what lifts the block.
    hosting.requests = {request(7, HostedPullRequestState::merged, "squashed-later-head")};
    hosting.ancestors = {{"squashed-later-head", true}};
    refresh({linked});
    EXPECT_EQ(health().cleanupBlocker(), std::nullopt);
    EXPECT_TRUE(health().isCleanupCandidate());
    // The confirmed request does two jobs: it removes the blocker and gives the reason for calling
    // the worktree stale.
    EXPECT_EQ(health().staleReason(), StaleWorktreeReason::merged);
}

TEST_F(RepositoryHealthModelTest, TheInspectorReadsTheSameModelsThroughItsInterface)
{
    hosting.requests = {request(1, HostedPullRequestState::merged, "later")};
    hosting.ancestors = {{"later", true}};
    const auto worktree = snapshot("/wt/feature", "own");
    RepositoryHealthInspectorSource source(&model);
    // Before the first refresh the model knows nothing about this path, and the interface passes
    // that on as null.
    EXPECT_EQ(source.requestModel("/wt/feature"), nullptr);
    refresh({worktree});
    auto* requests = source.requestModel("/wt/feature");
    ASSERT_NE(requests, nullptr);
    // Asking twice must give the same object, so that an inspector can hold on to it between
    // updates.
    EXPECT_EQ(source.requestModel("/wt/feature"), requests); // one source per model
    EXPECT_EQ(requests->state().kind, InspectorPullRequestSource::State::Kind::loaded);
    EXPECT_EQ(requests->state().requests.size(), 1u);
    EXPECT_EQ(source.mergedAncestorHeads("/wt/feature", "feature", std::string("own")),
              (std::set<std::string>{"later"}));
    refresh({});
    // Once the model has dropped the worktree, the path gives null again and not the object handed
    // out earlier.
    EXPECT_EQ(source.requestModel("/wt/feature"), nullptr);
}
