/*
 * Drives HostingClient, and at the end HostingRequestLoader, through a HostingResponseCache whose
 * transport is a lambda, so no request reaches a real service. A test fills the routes, calls the
 * client, then checks the result and often the list of endpoints asked. Every client() call starts
 * with an empty cache, so a route changed between two calls takes effect. Routes, time limit and
 * stall flag belong to the fixture and must be set before the call they should affect. The loader
 * test builds its own cache because it also has to see the token.
 */
#include "core/Json.h"
#include "services/hosting/HostingClient.h"
#include "services/hosting/HostingError.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

using namespace tandril;

namespace {

// A client over a cache whose transport answers from a table of endpoints.
class HostingClientTest : public ::testing::Test {
protected:
    // Token accounts on the two public hosts. Tests that need another host or method copy one and
    // change the copy, which keeps the same id.
    HostingAccount github{Uuid::random(), HostingService::github, "github.com", "", HostingAccount::Method::token};
    HostingAccount gitlab{Uuid::random(), HostingService::gitlab, "gitlab.com", "", HostingAccount::Method::token};
    // Keyed by the complete endpoint, query included. The match is exact, so a different parameter
    // order or escape ends in a 404.
    std::map<std::string, std::function<HostingResponse()>> routes;
    // Endpoints in the order the transport received them. Answers served from the cache would not
    // show up here.
    std::vector<std::string> asked;
    // Read when client() builds the client, so a shorter limit has to be set before that call.
    std::chrono::milliseconds timeLimit{30000};
    // Answers only once stopped (or after ten seconds): a service that never answers in time.
    bool stalls = false;

    // The transport captures the fixture, so a client must not outlive the test that made it.
    HostingClient client()
    {
        auto cache = std::make_shared<HostingResponseCache>(
            [this](const HostingAccount&, const std::string& endpoint, const std::optional<std::string>&,
                   const HostingTransport::Headers&, std::stop_token stop) {
                // Recorded before the stall and the lookup, so requests that stall or have no
                // route are listed too.
                asked.push_back(endpoint);
                // Up to 1000 naps of 10 ms make the ten seconds. The stop token is checked before
                // each nap, so a stopped request ends within about one nap and the test does not
                // hang.
                for (int waited = 0; stalls && !stop.stop_requested() && waited < 1000; ++waited) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                auto route = routes.find(endpoint);
                if (route == routes.end()) return HostingResponse("{\"message\":\"Not Found\"}", 404, {});
                return route->second();
            },
            [] { return Date(std::chrono::system_clock::now()); });
        return HostingClient(cache, timeLimit);
    }

    void route(const std::string& endpoint, Json body)
    {
        // The body is turned into text now and owned by the lambda, so the route does not depend
        // on the caller's Json. Setting the same endpoint again replaces the answer.
        routes[endpoint] = [text = body.dump()] { return HostingResponse(text, 200, {}); };
    }

    // The link is built from the head repository and the number, so two pulls with the same pair
    // count as the same link when lists are merged.
    static Json githubPull(int number, const std::string& headRepository, const std::string& branch, Json extra = {})
    {
        Json pull = {{"number", number},
                     {"title", "Pull " + std::to_string(number)},
                     {"html_url", "https://github.com/" + headRepository + "/pull/" + std::to_string(number)},
                     {"state", "open"},
                     {"head", {{"ref", branch}, {"sha", "abc"}, {"repo", {{"full_name", headRepository}}}}},
                     {"base", {{"ref", "main"}}}};
        // Replaces whole top-level values: an extra head holding only a ref also removes the sha
        // and the repo. Without an extra the value is not an object and the pull stays as built.
        if (extra.is_object()) pull.update(extra);
        return pull;
    }

    static Json gitlabPull(int iid, int projectID, const std::string& branch, Json extra = {})
    {
        Json pull = {{"iid", iid},
                     {"title", "MR " + std::to_string(iid)},
                     {"web_url", "https://gitlab.com/g/p/-/merge_requests/" + std::to_string(iid)},
                     {"source_project_id", projectID},
                     {"source_branch", branch},
                     {"target_branch", "main"}};
        if (extra.is_object()) pull.update(extra);
        return pull;
    }

    // Keeps the order of the requests, which lets a test check sorting and filtering in one
    // comparison.
    static std::vector<std::int64_t> numbers(const std::vector<HostedPullRequest>& requests)
    {
        std::vector<std::int64_t> result;
        for (const auto& request : requests) result.push_back(request.number);
        return result;
    }

    // Returns a copy of the HostingError thrown by the call. Other exception types pass through
    // and fail the test. If nothing is thrown, the failure is recorded and a placeholder returned,
    // so the caller's own checks still run.
    template <class F>
    static HostingError hostingFailure(F&& call)
    {
        try {
            call();
        } catch (const HostingError& error) {
            return error;
        }
        ADD_FAILURE() << "no HostingError";
        return HostingError::message("none");
    }
};

// Sits between the repository path and the encoded "owner:branch" filter; the page parameters
// follow that.
const std::string githubList = "/pulls?state=all&head=";

} // namespace

TEST_F(HostingClientTest, AccountNameReadsLoginThenUsername)
{
    // With both fields present, login wins.
    route("user", {{"login", "octo"}, {"username", "ignored"}});
    EXPECT_EQ(client().accountName(github, "t"), "octo");
    route("user", {{"username", "tanuki"}});
    EXPECT_EQ(client().accountName(gitlab, "t"), "tanuki");
    // An empty login is an error and does not fall back to the filled username. A missing name and
    // a null login end in the same message.
    for (Json body : {Json{{"login", ""}, {"username", "filled"}}, Json::object(), Json{{"login", nullptr}}}) {
        route("user", body);
        auto error = hostingFailure([&] { client().accountName(github, "t"); });
        EXPECT_EQ(error.text(), "The service did not return an account name.") << body.dump();
    }
    // An answer that is not an object at all is a decoding error, not a missing name.
    route("user", Json::array());
    EXPECT_THROW(client().accountName(github, "t"), JsonDecodingError);
}

TEST_F(HostingClientTest, HostsMustMatchExactly)
{
    // The remote differs from the account only by letter case, and that is already enough to
    // refuse it.
    HostingRemote remote{"GitHub.com", "o/r", "b"};
    auto error = hostingFailure([&] { client().pullRequests(remote, github, "t"); });
    EXPECT_EQ(error.text(), "This account belongs to a different host.");
    auto ancestry = hostingFailure([&] { client().isAncestor("a", "b", remote, github, "t"); });
    EXPECT_EQ(ancestry.text(), "This account belongs to a different host.");
    // The host is compared before the first request, so the account's token never goes out on
    // behalf of another host.
    EXPECT_TRUE(asked.empty());
}

// ":443" is the https default: an account and an https remote that differ only by it are one
// host; a remote reached on port 443 by another scheme is not.
TEST_F(HostingClientTest, TheDefaultPortNamesTheSameHost)
{
    route("repos/o/r", {{"full_name", "o/r"}});
    route("repos/o/r" + githubList + "o%3Ab&per_page=100&page=1", Json::array({githubPull(1, "o/r", "b")}));
    HostingAccount withPort = github;
    withPort.host = "github.com:443";
    // The parsed remote is dereferenced unchecked, so each URL used here must be one that
    // fromRemoteURL accepts.
    auto remote = [](const char* url) { return *HostingRemote::fromRemoteURL(url, "b"); };
    EXPECT_EQ(numbers(client().pullRequests(remote("https://github.com/o/r"), withPort, "t")),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(numbers(client().pullRequests(remote("https://github.com:443/o/r"), github, "t")),
              std::vector<std::int64_t>{1});
    for (const char* other : {"https://github.com:8443/o/r", "http://github.com:443/o/r", "git://github.com:443/o/r"}) {
        EXPECT_EQ(hostingFailure([&] { client().pullRequests(remote(other), github, "t"); }).text(),
                  "This account belongs to a different host.")
            << other;
    }
}

TEST_F(HostingClientTest, GitHubForkAsksTheParentFirstWhenItSortsFirst)
{
    // The fork names its parent, so pull requests are looked up in both repositories.
    route("repos/zed/app", {{"full_name", "zed/app"}, {"parent", {{"full_name", "acme/app"}}}});
    // The filter names the fork's owner, not the parent's, and is the same for both lists because
    // the branch lives in the fork.
    const std::string head = HostingClient::componentEncoded("zed:feature/x");
    // Only number 1 fits. Number 2 comes from another repository, number 3 from another branch,
    // and number 4 has its head replaced by one without a repository.
    route("repos/acme/app" + githubList + head + "&per_page=100&page=1",
          Json::array({githubPull(1, "zed/app", "feature/x"), githubPull(2, "other/app", "feature/x"),
                       githubPull(3, "zed/app", "feature/y"), githubPull(4, "zed/app", "feature/x", {{"head", {{"ref", "feature/x"}}}})}));
    // Number 5 shows that the head repository's name is compared without regard to case.
    route("repos/zed/app" + githubList + head + "&per_page=100&page=1",
          Json::array({githubPull(5, "ZED/App", "feature/x"), githubPull(1, "zed/app", "feature/x")}));
    // The same link in both lists is listed once, where the earlier list put it.
    auto requests = client().pullRequests({"github.com", "zed/app", "feature/x"}, github, "t");
    EXPECT_EQ(numbers(requests), (std::vector<std::int64_t>{1, 5}));
    // One lookup of the repository, then one page for each of the two lists; each page is short,
    // so no second one is asked for.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1], "repos/acme/app" + githubList + head + "&per_page=100&page=1");
    EXPECT_EQ(head, "zed%3Afeature%2Fx");
}

TEST_F(HostingClientTest, GitHubRepositoryNamesMustBeOwnerSlashName)
{
    // Too many parts, no slash, an empty name, a space and an empty owner. The lists have no
    // routes, so the name has to be refused before they are asked for, or a different error would
    // appear.
    for (const char* parent : {"a/b/c", "solo", "a/", "a /b", "/b"}) {
        route("repos/o/r", {{"full_name", "o/r"}, {"parent", {{"full_name", parent}}}});
        auto error = hostingFailure([&] { client().pullRequests({"github.com", "o/r", "b"}, github, "t"); });
        EXPECT_EQ(error.text(), "GitHub returned an invalid repository name.") << parent;
    }
}

TEST_F(HostingClientTest, GitHubStatesDraftsAndDates)
{
    route("repos/o/r", {{"full_name", "o/r"}});
    // A merge date outranks the "closed" state in number 1, and a null state in number 3 reads as
    // open.
    route("repos/o/r" + githubList + "o%3Ab&per_page=100&page=1",
          Json::array({githubPull(1, "o/r", "b", {{"state", "closed"}, {"merged_at", "2024-05-01T12:00:00Z"}, {"draft", true}}),
                       githubPull(2, "o/r", "b", {{"state", "closed"}, {"closed_at", "2024-05-01T12:00:00.5Z"}}),
                       githubPull(3, "o/r", "b", {{"state", nullptr}}),
                       githubPull(4, "o/r", "b", {{"merged_at", "2024-05-01"}})}));
    auto requests = client().pullRequests({"github.com", "o/r", "b"}, github, "t");
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].state, HostedPullRequestState::merged);
    EXPECT_TRUE(requests[0].isDraft);
    ASSERT_TRUE(requests[0].mergedAt);
    // 2024-05-01T12:00:00Z in epoch seconds; the closing date below lies half a second later, and
    // that half survives.
    EXPECT_EQ(requests[0].mergedAt->time_since_epoch().count(), 1714564800);
    EXPECT_EQ(requests[0].targetBranch, "main");
    EXPECT_EQ(requests[0].headSHA, "abc");
    EXPECT_EQ(requests[1].state, HostedPullRequestState::closed);
    EXPECT_EQ(requests[1].closedAt->time_since_epoch().count(), 1714564800.5);
    EXPECT_FALSE(requests[1].isDraft);
    EXPECT_EQ(requests[2].state, HostedPullRequestState::open);
    // An unreadable merge date still means merged.
    EXPECT_EQ(requests[3].state, HostedPullRequestState::merged);
    EXPECT_FALSE(requests[3].mergedAt);
}

TEST_F(HostingClientTest, GitLabForksStatesAndDrafts)
{
    // The nested path is sent as one encoded component, and the answer supplies the numeric ids, 7
    // for the project and 3 for its origin, that the list endpoints use.
    route("projects/group%2Fsub%2Fproj", {{"id", 7}, {"forked_from_project", {{"id", 3}}}});
    const std::string query = "/merge_requests?state=all&scope=all&source_branch=topic%2D1&per_page=100&page=1";
    // Number 2 starts from project 3 itself, not from the fork, and is dropped although its branch
    // name fits.
    route("projects/3" + query,
          Json::array({gitlabPull(1, 7, "topic-1", {{"state", "merged"}}), gitlabPull(2, 3, "topic-1")}));
    // "locked" counts as open. An explicit draft value beats work_in_progress, which matters only
    // when draft is absent, as in number 3. Numbers 5 and 6 fall out for their branch and their
    // null source project.
    route("projects/7" + query,
          Json::array({gitlabPull(3, 7, "topic-1", {{"state", "locked"}, {"work_in_progress", true}}),
                       gitlabPull(4, 7, "topic-1", {{"state", "closed"}, {"draft", false}, {"work_in_progress", true}}),
                       gitlabPull(5, 7, "topic-2"), gitlabPull(6, 7, "topic-1", {{"source_project_id", nullptr}})}));
    auto requests = client().pullRequests({"gitlab.com", "group/sub/proj", "topic-1"}, gitlab, "t");
    EXPECT_EQ(numbers(requests), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(requests[0].state, HostedPullRequestState::merged);
    EXPECT_EQ(requests[1].state, HostedPullRequestState::open);
    EXPECT_TRUE(requests[1].isDraft);
    EXPECT_EQ(requests[2].state, HostedPullRequestState::closed);
    EXPECT_FALSE(requests[2].isDraft);
    EXPECT_EQ(asked[1], "projects/3" + query);
}

TEST_F(HostingClientTest, PagesAreReadUntilAShortOne)
{
    route("repos/o/r", {{"full_name", "o/r"}});
    // Consecutive numbers give each pull its own link, so removing duplicates cannot shrink the
    // count.
    auto page = [](int from, int count) {
        Json list = Json::array();
        for (int index = 0; index < count; ++index) list.push_back(githubPull(from + index, "o/r", "b"));
        return list;
    };
    const std::string list = "repos/o/r" + githubList + "o%3Ab&per_page=100&page=";
    // 99 entries are fewer than the 100 asked for, so reading stops there: one repository lookup
    // plus one page makes two requests.
    route(list + "1", page(1, 99));
    EXPECT_EQ(client().pullRequests({"github.com", "o/r", "b"}, github, "t").size(), 99u);
    EXPECT_EQ(asked.size(), 2u);

    asked.clear();
    // A full page may have a successor, so a second one is fetched even though it turns out empty.
    route(list + "1", page(1, 100));
    route(list + "2", Json::array());
    EXPECT_EQ(client().pullRequests({"github.com", "o/r", "b"}, github, "t").size(), 100u);
    EXPECT_EQ(asked.size(), 3u);

    // Every page is full and starts at a new hundred, so the numbers never overlap. Page 101 has
    // no route, so the limit must be reached by page 100 or a 404 would be reported in its place.
    for (int index = 1; index <= 100; ++index) route(list + std::to_string(index), page(index * 100, 100));
    auto error = hostingFailure([&] { client().pullRequests({"github.com", "o/r", "b"}, github, "t"); });
    EXPECT_EQ(error.text(), "There are too many requests to load. Try again later.");
}

TEST_F(HostingClientTest, MalformedAnswersFailToDecode)
{
    // Set directly because route() can only produce valid JSON.
    routes["repos/o/r"] = [] { return HostingResponse("{not json", 200, {}); };
    EXPECT_THROW(client().pullRequests({"github.com", "o/r", "b"}, github, "t"), JsonDecodingError);
    route("repos/o/r", {{"full_name", "o/r"}});
    // One entry with an unusable link fails the whole list; it is not dropped quietly.
    route("repos/o/r" + githubList + "o%3Ab&per_page=100&page=1",
          Json::array({githubPull(1, "o/r", "b", {{"html_url", "not a url"}})}));
    EXPECT_THROW(client().pullRequests({"github.com", "o/r", "b"}, github, "t"), JsonDecodingError);
}

TEST_F(HostingClientTest, AncestryOnBothServices)
{
    HostingRemote remote{"github.com", "o/r", "b"};
    const std::string compare = "repos/o/r/compare/aaa...bbb?per_page=1";
    // True needs both halves: a status of ahead or identical, and a merge base equal to the
    // supposed ancestor. A base of ccc or a status of diverged or behind gives false.
    const std::vector<std::pair<Json, bool>> cases{
        {{{"status", "ahead"}, {"merge_base_commit", {{"sha", "aaa"}}}}, true},
        {{{"status", "identical"}, {"merge_base_commit", {{"sha", "aaa"}}}}, true},
        {{{"status", "ahead"}, {"merge_base_commit", {{"sha", "ccc"}}}}, false},
        {{{"status", "diverged"}, {"merge_base_commit", {{"sha", "aaa"}}}}, false},
        {{{"status", "behind"}, {"merge_base_commit", {{"sha", "aaa"}}}}, false},
    };
    for (const auto& [body, expected] : cases) {
        route(compare, body);
        // A fresh client each time: the answer is cached for ten minutes.
        EXPECT_EQ(client().isAncestor("aaa", "bbb", remote, github, "t"), expected) << body.dump();
    }
    asked.clear();
    // An empty commit has no ancestry to look up, so the answer is false without a request.
    EXPECT_FALSE(client().isAncestor("", "bbb", remote, github, "t"));
    EXPECT_TRUE(asked.empty());
    // A missing merge base is an error, so an incomplete answer is not mistaken for "not an
    // ancestor".
    route(compare, {{"status", "ahead"}});
    EXPECT_THROW(client().isAncestor("aaa", "bbb", remote, github, "t"), JsonDecodingError);

    // GitLab returns the merge base itself, and the first commit is an ancestor when that id
    // equals it. The escaped brackets spell refs[], given once per commit.
    route("projects/g%2Fp/repository/merge_base?refs%5B%5D=aaa&refs%5B%5D=bbb", {{"id", "aaa"}});
    EXPECT_TRUE(client().isAncestor("aaa", "bbb", {"gitlab.com", "g/p", "b"}, gitlab, "t"));
    // The ids are compared exactly, so AAA does not match the aaa in the answer.
    route("projects/g%2Fp/repository/merge_base?refs%5B%5D=AAA&refs%5B%5D=bbb", {{"id", "aaa"}});
    EXPECT_FALSE(client().isAncestor("AAA", "bbb", {"gitlab.com", "g/p", "b"}, gitlab, "t"));
}

TEST_F(HostingClientTest, SlowRequestsTimeOutAndQuickFailuresReportThemselves)
{
    // Far below the ten-second stall, so the limit is what ends the request. The route would still
    // answer after the stop, yet the caller gets the timeout error and not the late name.
    timeLimit = std::chrono::milliseconds(100);
    stalls = true;
    route("user", {{"login", "late"}});
    auto error = hostingFailure([&] { client().accountName(github, "t"); });
    EXPECT_EQ(error.text(), "The service took too long to respond. Try again.");
    stalls = false;
    // With the same short limit, an immediate 401 must come through as its own error kind and not
    // as a timeout.
    routes["user"] = [] { return HostingResponse("", 401, {}); };
    EXPECT_EQ(hostingFailure([&] { client().accountName(github, "t"); }).kind(),
              HostingError::Kind::authenticationRequired);
}

TEST_F(HostingClientTest, AStoppedCallerSendsNothing)
{
    std::stop_source stop;
    // Stopped before the call, so cancellation has to be noticed before the transport is used.
    stop.request_stop();
    EXPECT_THROW(client().accountName(github, "t", stop.get_token()), HostingCancelled);
    EXPECT_TRUE(asked.empty());
}

#include "services/hosting/HostingRequestLoader.h"

TEST_F(HostingClientTest, TheLoaderReadsTokensOnlyForTokenAccounts)
{
    std::vector<Uuid> reads;
    std::optional<std::string> seenToken;
    // The lambda writes to the locals above by reference, so the cache must not be used after this
    // test ends.
    auto cache = std::make_shared<HostingResponseCache>(
        [&](const HostingAccount&, const std::string& endpoint, const std::optional<std::string>& token,
            const HostingTransport::Headers&, std::stop_token) {
            seenToken = token;
            if (endpoint == "repos/o/r") return HostingResponse(R"({"full_name":"o/r"})", 200, {});
            return HostingResponse("[]", 200, {});
        },
        [] { return Date(std::chrono::system_clock::now()); });
    HostingRequestLoader loader(HostingClient(cache), [&](const Uuid& id) -> std::optional<std::string> {
        reads.push_back(id);
        return "stored";
    });
    EXPECT_TRUE(loader.pullRequests({"github.com", "o/r", "b"}, github).empty());
    // The call sends two requests, for the repository and for its list, but the token is read just
    // once.
    EXPECT_EQ(reads, std::vector<Uuid>{github.id});
    EXPECT_EQ(seenToken, "stored");

    // The copy keeps the account's id and host. seenToken can become empty only if the transport
    // runs again, so this also shows that answers cached for the token account are not reused for
    // the command-line one.
    HostingAccount cli = github;
    cli.method = HostingAccount::Method::cli;
    EXPECT_TRUE(loader.pullRequests({"github.com", "o/r", "b"}, cli).empty());
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(seenToken, std::nullopt);

    // An exception from the token reader reaches the caller unchanged and is not turned into a
    // HostingError.
    HostingRequestLoader failing(HostingClient(cache), [](const Uuid&) -> std::optional<std::string> {
        throw std::runtime_error("keychain locked");
    });
    EXPECT_THROW(failing.isAncestor("a", "b", {"github.com", "o/r", "b"}, github), std::runtime_error);
    std::stop_source stop;
    stop.request_stop();
    // The stop is noticed before the token is looked up, which is why the count of reads below is
    // still one.
    EXPECT_THROW(loader.pullRequests({"github.com", "o/r", "b"}, github, stop.get_token()), HostingCancelled);
    EXPECT_EQ(reads.size(), 1u);
}
