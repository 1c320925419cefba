/*
 * Runs HostingTransport and HostingClient end to end along two roads, chosen by the account's
 * method. Token accounts speak HTTPS to servers on this machine, whose handlers pick a canned
 * reply by request target and whose records show what went over the wire. Command-line accounts
 * start a shell script written by the fixture, which stores its arguments and environment in files
 * and prints a prepared answer. Tests that need remembered state, such as a reused connection, a
 * held body or a back-off, keep one transport or client across their calls.
 */
#include "TestHttpsServer.h"

#include "core/Json.h"
#include "services/hosting/HostingClient.h"
#include "services/hosting/HostingError.h"
#include "services/hosting/HostingTransport.h"
#include "services/hosting/HttpsSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace tandril;
using tandril::testing::CannedReply;
using tandril::testing::RecordedRequest;
using tandril::testing::StreamedBody;
using tandril::testing::gzipOfZeros;
using tandril::testing::gzipStored;
using tandril::testing::TestHttpsServer;

namespace {

namespace fs = std::filesystem;

HostingTransport::Configuration trustingTestAuthority(std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    HostingTransport::Configuration configuration;
    configuration.certificateAuthorityFile = TestHttpsServer::certificateAuthorityFile();
    configuration.requestTimeout = timeout;
    // A token account has no need of a program. Should one stray onto the command-line road, this
    // throws instead of running whatever is installed on the machine.
    configuration.resolveProgram = [](const std::string& name) -> std::string {
        throw std::runtime_error("no " + name + " in these tests");
    };
    return configuration;
}

// Each call draws a new random id, so a test that wants several requests from the same account
// must keep the returned value.
HostingAccount tokenAccount(HostingService service, const std::string& host)
{
    return HostingAccount{Uuid::random(), service, host, "me", HostingAccount::Method::token};
}

// Only HostingError is caught; HttpsError, JsonDecodingError and others pass through and fail the
// test. When nothing is thrown, the failure is recorded and a placeholder returned, so the
// caller's further checks can still run.
template <class F>
HostingError hostingFailure(F&& call)
{
    try {
        call();
    } catch (const HostingError& error) {
        return error;
    }
    ADD_FAILURE() << "no HostingError";
    return HostingError::message("none");
}

} // namespace

TEST(HostingRestRoad, SendsTheBearerTokenAndFixedHeadersToTheServiceRoot)
{
    TestHttpsServer server([](const RecordedRequest&) {
        return CannedReply{200, {{"ETag", "\"v1\""}, {"X-Request-Id", "7"}}, R"({"login":"octo"})"};
    });
    HostingTransport transport(trustingTestAuthority());
    // The endpoint arrives already percent-encoded. The target checked below shows that %2F is
    // neither decoded nor encoded a second time.
    auto response = transport.response(tokenAccount(HostingService::github, server.host()), "user?x=%2F", "secret-1",
                                       {{"If-None-Match", "\"v0\""}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.data, R"({"login":"octo"})");
    // Header names come back in lower case, whatever the service sent, so lookups must use that
    // form.
    EXPECT_EQ(response.headers.at("etag"), "\"v1\"");
    EXPECT_EQ(response.headers.at("x-request-id"), "7");

    transport.response(tokenAccount(HostingService::gitlab, server.host()), "projects/g%2Fp", "secret-2", {});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The path in front of the endpoint depends on the service: /api/v3/ for this GitHub host,
    // /api/v4/ for the GitLab account below.
    EXPECT_EQ(requests[0].target, "/api/v3/user?x=%2F");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer secret-1");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Tandril");
    EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.at("if-none-match"), "\"v0\"");
    // The HTTP library may put headers of its own, such as Host, between these four. Filtering
    // keeps the check to their relative order.
    std::vector<std::string> ours;
    for (const auto& name : requests[0].headerOrder) {
        if (name == "authorization" || name == "user-agent" || name == "accept" || name == "if-none-match") ours.push_back(name);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"authorization", "user-agent", "accept", "if-none-match"}));
    EXPECT_EQ(requests[1].target, "/api/v4/projects/g%2Fp");
    EXPECT_EQ(requests[1].headers.at("user-agent"), "Tandril");
    EXPECT_EQ(requests[1].headers.at("accept"), "application/json");
    // One share handle: the second request reused the first connection.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HostingRestRoad, AMissingTokenOrBadHostSendsNothing)
{
    TestHttpsServer server([](const RecordedRequest&) { return CannedReply{}; });
    HostingTransport transport(trustingTestAuthority());
    // An absent token and an empty one are both treated as missing.
    for (std::optional<std::string> token : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto error = hostingFailure(
            [&] { transport.response(tokenAccount(HostingService::github, server.host()), "user", token, {}); });
        EXPECT_EQ(error.kind(), HostingError::Kind::authenticationRequired);
    }
    auto badHost = hostingFailure([&] {
        transport.response(tokenAccount(HostingService::github, "evil.example/x"), "user", "secret", {});
    });
    EXPECT_EQ(badHost.text(), "Enter a hostname, such as github.com, without a URL or path.");
    // The space is not escaped on the caller's behalf; an endpoint must already be valid in a URL.
    auto badURL = hostingFailure([&] {
        transport.response(tokenAccount(HostingService::github, server.host()), "user name", "secret", {});
    });
    EXPECT_EQ(badURL.text(), "The service URL is invalid.");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HostingRestRoad, RedirectsAreAnsweredNotFollowed)
{
    TestHttpsServer elsewhere([](const RecordedRequest&) { return CannedReply{200, {}, "{}"}; });
    TestHttpsServer server([&elsewhere](const RecordedRequest&) {
        // Following this would take the request, and with it the token, to a second host. The
        // transport hands the 302 back as an ordinary response and leaves it to its caller to
        // judge.
        return CannedReply{302, {{"Location", "https://" + elsewhere.host() + "/steal"}}, ""};
    });
    HostingTransport transport(trustingTestAuthority());
    auto response = transport.response(tokenAccount(HostingService::gitlab, server.host()), "user", "secret", {});
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST(HostingRestRoad, AnUntrustedCertificateFails)
{
    TestHttpsServer server([](const RecordedRequest&) { return CannedReply{}; });
    auto configuration = trustingTestAuthority();
    // Without the test authority the server's certificate has no trusted issuer. The TLS handshake
    // fails before any HTTP is sent, hence the request count of zero.
    configuration.certificateAuthorityFile.reset();
    HostingTransport transport(configuration);
    EXPECT_THROW(transport.response(tokenAccount(HostingService::github, server.host()), "user", "secret", {}),
                 HttpsError);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HostingRestRoad, ASlowServiceHitsTheTimeLimit)
{
    TestHttpsServer server([](const RecordedRequest&) {
        // The reply comes ten times later than the 300 ms limit, so finishing in under 3 seconds
        // shows that the limit ended the call and not the answer.
        return CannedReply{200, {}, "{}", std::chrono::milliseconds(3000)};
    });
    HostingTransport transport(trustingTestAuthority(std::chrono::milliseconds(300)));
    auto started = std::chrono::steady_clock::now();
    try {
        transport.response(tokenAccount(HostingService::github, server.host()), "user", "secret", {});
        ADD_FAILURE() << "no time-out";
    } catch (const HttpsError& error) {
        EXPECT_EQ(error.kind(), HttpsError::Kind::timedOut);
        // The word looked for is the token itself: the error's text must not carry it.
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

namespace {

// A service that takes every connection and never says a word, not even its TLS greeting.
class SilentServer {
public:
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port in address is still zero, so the kernel picks a free one at bind, and
        // getsockname writes it back into address. The three calls depend on each other in this
        // order, which the short-circuit keeps.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 128) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening socket";
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            while (!stopping_) {
                // A bounded wait instead of a plain accept lets the loop look at stopping_ about
                // every 50 ms, so the destructor is not stuck waiting for another connection.
                pollfd ready{listener_, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0) continue;
                int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // The connection must stay open. Closing it would end the client's handshake with
                // an error at once, and no time-out would be seen.
                if (connection >= 0) held_.push_back(connection);
            }
        });
    }
    ~SilentServer()
    {
        stopping_ = true;
        // The join comes before the closing: until then the thread may still add to held_, which
        // has no lock, and poll the listener.
        acceptor_.join();
        for (int connection : held_) ::close(connection);
        ::close(listener_);
    }
    std::string host() const { return "localhost:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the thread reads it. The listener is set before
    // the thread starts, and held_ is read elsewhere only after the join.
    std::atomic<bool> stopping_{false};
    std::vector<int> held_;
    std::thread acceptor_;
};

} // namespace

// The transfer's own limit and the client's timer end together; whichever strikes first, the
// user reads the same words.
TEST(HostingRestRoad, AServiceThatNeverAnswersTimesOutInTheClientsWords)
{
    // Declared before the futures, whose destructors wait for their tasks, so the server outlives
    // every client even if the test leaves early.
    SilentServer server;
    std::vector<std::future<std::vector<std::string>>> clients;
    // Twelve clients with three requests each give 36 chances for either timer to strike first. In
    // parallel that takes about 3 x 400 ms; one after another it would take over 14 seconds.
    for (int index = 0; index < 12; ++index) {
        clients.push_back(std::async(std::launch::async, [&server] {
            HostingClient client(trustingTestAuthority(std::chrono::milliseconds(400)));
            std::vector<std::string> texts;
            for (int request = 0; request < 3; ++request) {
                auto account = tokenAccount(request % 2 ? HostingService::gitlab : HostingService::github, server.host());
                texts.push_back(hostingFailure([&] { client.accountName(account, "secret"); }).text());
            }
            return texts;
        }));
    }
    for (auto& client : clients) {
        for (const auto& text : client.get()) EXPECT_EQ(text, "The service took too long to respond. Try again.");
    }
}

TEST(HostingRestRoad, StoppingTheCallerEndsTheTransfer)
{
    TestHttpsServer server([](const RecordedRequest&) {
        return CannedReply{200, {}, "{}", std::chrono::milliseconds(5000)};
    });
    HostingTransport transport(trustingTestAuthority());
    std::stop_source stop;
    // The call needs a thread of its own, since this one asks for the stop. The wait for a
    // recorded request makes sure that the stop meets a transfer under way and not one that has
    // yet to begin.
    auto call = std::async(std::launch::async, [&] {
        return transport.response(tokenAccount(HostingService::github, server.host()), "user", "secret", {},
                                  stop.get_token());
    });
    while (server.requestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto started = std::chrono::steady_clock::now();
    stop.request_stop();
    // get() rethrows on this thread what the call threw on its own. The reply would take 5 seconds
    // and the time limit is 30, so an end within 3 can only come from the stop.
    EXPECT_THROW(call.get(), HostingCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// The whole road, client to server: pages, conditional requests answered 304, rate limits.
TEST(HostingRestRoad, ClientAgainstTheServerShapes)
{
    // Atomic because the handler runs while this thread is blocked in a client call, so it cannot
    // be on the same thread.
    std::atomic<int> pageOneCalls{0};
    std::string linkHost; // set once the server listens
    TestHttpsServer server([&](const RecordedRequest& request) -> CannedReply {
        if (request.target == "/api/v3/repos/o/r") return {200, {}, R"({"full_name":"o/r"})"};
        const std::string list = "/api/v3/repos/o/r/pulls?state=all&head=o%3Ab&per_page=100&page=";
        if (request.target == list + "1") {
            if (++pageOneCalls > 1) {
                // The count is checked first because at() would throw inside the handler if the
                // header were missing.
                EXPECT_EQ(request.headers.count("if-none-match") ? request.headers.at("if-none-match") : "", "\"p1\"");
                return {304, {}, ""};
            }
            Json page = Json::array();
            // A hundred entries fill the page asked for with per_page=100, so the client has to
            // ask for page two. That page is empty and ends the list.
            for (int index = 1; index <= 100; ++index) {
                page.push_back({{"number", index},
                                {"title", "t"},
                                {"html_url", "https://" + linkHost + "/o/r/pull/" + std::to_string(index)},
                                {"head", {{"ref", "b"}, {"repo", {{"full_name", "o/r"}}}}},
                                {"base", {{"ref", "main"}}}});
            }
            return {200, {{"ETag", "\"p1\""}}, page.dump()};
        }
        if (request.target == list + "2") return {200, {}, "[]"};
        return {404, {}, R"({"message":"Not Found"})"};
    });
    linkHost = server.host();
    HostingClient client(trustingTestAuthority());
    auto account = tokenAccount(HostingService::github, server.host());
    HostingRemote remote{server.host(), "o/r", "b"};
    auto first = client.pullRequests(remote, account, "secret");
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(first[99].url, "https://" + server.host() + "/o/r/pull/100");
    // One request for the repository and one for each of the two pages.
    EXPECT_EQ(server.requestCount(), 3u);
    // Page two had no validator and is fetched again in full, so this call adds two requests: 3 +
    // 2 = 5.
    EXPECT_EQ(client.pullRequests(remote, account, "secret"), first);
    // The repository came from memory; page one was answered 304 from the held body.
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_EQ(pageOneCalls.load(), 2);
}

// Letters outside ASCII survive the client's component encoding; on the wire they are bytes
// in percent form, never raw UTF-8 in the request line.
TEST(HostingRestRoad, NonASCIILettersArePercentEncodedOnTheWire)
{
    std::string linkHost;
    TestHttpsServer server([&](const RecordedRequest& request) -> CannedReply {
        // The project path is sent as a single component: its slash becomes %2F and the two bytes
        // C3 BC become %C3%BC. The id 7 in the answer then stands in the path of the next request.
        if (request.target == "/api/v4/projects/gr%C3%BCppe%2Fapp") return {200, {}, R"({"id":7})"};
        // The hyphen of the branch name is encoded as well, so "fix-" arrives as "fix%2D".
        if (request.target ==
            "/api/v4/projects/7/merge_requests?state=all&scope=all&source_branch=fix%2D%C3%BC&per_page=100&page=1") {
            Json list = Json::array({{{"iid", 3},
                                      {"title", "Fix"},
                                      {"web_url", "https://" + linkHost + "/gr%C3%BCppe/app/-/merge_requests/3"},
                                      {"source_project_id", 7},
                                      {"source_branch", "fix-\xC3\xBC"},
                                      {"target_branch", "main"}}});
            return {200, {}, list.dump()};
        }
        return {404, {}, R"({"message":"Not Found"})"};
    });
    linkHost = server.host();
    HostingClient client(trustingTestAuthority());
    // A hex escape in a literal runs on through every hex digit. It ends here because p is not
    // one; a letter from a to f in its place would be swallowed.
    auto requests = client.pullRequests({server.host(), "gr\xC3\xBCppe/app", "fix-\xC3\xBC"},
                                        tokenAccount(HostingService::gitlab, server.host()), "secret");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].number, 3);
    for (const auto& request : server.requests()) {
        EXPECT_TRUE(std::all_of(request.target.begin(), request.target.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << request.target;
    }
}

TEST(HostingRestRoad, RateLimitAnswersBackOffAndMalformedBodiesFail)
{
    std::atomic<int> calls{0};
    TestHttpsServer server([&](const RecordedRequest& request) -> CannedReply {
        ++calls;
        if (request.target == "/api/v4/user") return {429, {{"Retry-After", "120"}}, ""};
        if (request.target == "/api/v3/user") {
            return {403, {{"X-RateLimit-Remaining", "0"}}, R"({"message":"API rate limit exceeded"})"};
        }
        // The status is 200 but the JSON breaks off, so the answer passes the status check and
        // fails only in decoding.
        return {200, {}, "{\"login\":"};
    });
    HostingClient client(trustingTestAuthority());
    auto gitlab = tokenAccount(HostingService::gitlab, server.host());
    auto limited = hostingFailure([&] { client.accountName(gitlab, "secret"); });
    EXPECT_EQ(limited.kind(), HostingError::Kind::rateLimited);
    EXPECT_EQ(limited.retryAfter(), 120);
    // The same account is still backing off, so the client refuses by itself and the server's
    // count stays at 1.
    EXPECT_EQ(hostingFailure([&] { client.accountName(gitlab, "secret"); }).kind(), HostingError::Kind::rateLimited);
    EXPECT_EQ(calls.load(), 1);

    auto github = tokenAccount(HostingService::github, server.host());
    // The answer has neither Retry-After nor a reset time, so the wait is the 60 second default.
    // The GitLab account's back-off does not reach this one.
    EXPECT_EQ(hostingFailure([&] { client.accountName(github, "secret"); }).retryAfter(), 60);

    // A separate account is needed: the one above is now backing off and would be refused before
    // the malformed body was ever fetched.
    HostingAccount other = tokenAccount(HostingService::github, server.host());
    other.username = "other";
    EXPECT_THROW(client.isAncestor("a", "b", {server.host(), "o/r", "b"}, other, "secret"), JsonDecodingError);
}

namespace {

// The process's peak resident size, in bytes, since the last reset; none where the kernel
// offers no reset of the peak (then memory is not checked).
struct PeakMemory {
    static bool reset()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        // Without the flush the text could still sit in the buffer, and a kernel that refuses the
        // write would go unnoticed in the returned state.
        clear.flush();
        return static_cast<bool>(clear);
    }
    // Finds the line that starts with the name and a colon, and turns its kB figure into bytes.
    // For "VmRSS:   1234 kB", stoull skips the blanks, stops at the unit and gives 1234 x 1024 =
    // 1263616. The colon keeps one name from matching a longer one.
    static std::optional<std::uint64_t> field(const std::string& name)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
        }
        return std::nullopt;
    }
};

// Zeros in pieces of 64 KiB, `total` bytes in all.
StreamedBody zeros(std::uint64_t total, std::optional<std::uint64_t> declared)
{
    // The lambda outlives this function, so the count is on the heap, and copies of the lambda
    // draw on the same one.
    auto left = std::make_shared<std::uint64_t>(total);
    return {declared, [left]() -> std::optional<std::string> {
                if (*left == 0) return std::nullopt;
                // The last piece may be shorter: a total of 100 KiB gives 64 KiB, then 36 KiB,
                // then nullopt for the end.
                const auto size = std::min<std::uint64_t>(*left, 64 * 1024);
                *left -= size;
                return std::string(size, '\0');
            }};
}

} // namespace

// A body larger than the cap, declared or not, compressed or not, is an invalid response, and
// the transfer stops at the cap instead of holding the whole body.
TEST(HostingRestRoad, OversizedBodiesAreInvalidAndStopAtTheCap)
{
    constexpr std::uint64_t cap = HostingTransport::responseBodyLimit;
    const std::string normal = R"({"login":"octo"})";
    const std::string bomb = gzipOfZeros(128ull * 1024 * 1024); // under 1 MB on the wire
    // Confirms that nearly all of the 128 MiB comes into being only on expansion, which is what
    // the memory check below relies on.
    ASSERT_LT(bomb.size(), 1024u * 1024);
    TestHttpsServer server([&](const RecordedRequest& request) -> CannedReply {
        // A target without a branch below gets this reply as it stands. The last check uses that
        // to see that the transport still works after the refusals.
        CannedReply reply;
        if (request.target == "/api/v4/declared") {
            // Says 6 GiB, would send 64 MiB, then hang up.
            reply.stream = zeros(64ull << 20, 6ull << 30);
        } else if (request.target == "/api/v4/chunked") {
            // With no declared length there is nothing to refuse in advance; the transport has to
            // count the bytes as they arrive.
            reply.stream = zeros(64ull << 20, std::nullopt);
        } else if (request.target == "/api/v4/bomb") {
            reply.headers = {{"Content-Encoding", "gzip"}};
            reply.body = bomb;
        } else if (request.target == "/api/v4/gzip") {
            reply.headers = {{"Content-Encoding", "gzip"}};
            reply.body = gzipStored(normal);
        } else if (request.target == "/api/v4/full") {
            reply.body = std::string(cap, 'x');
        }
        return reply;
    });
    HostingTransport transport(trustingTestAuthority());
    const auto account = tokenAccount(HostingService::gitlab, server.host());
    auto get = [&](const std::string& endpoint) { return transport.response(account, endpoint, "secret", {}); };

    // The declared length alone is refused: next to nothing of the body is sent.
    EXPECT_EQ(hostingFailure([&] { get("declared"); }).text(), "The service returned an invalid response.");
    // Half of the 64 MiB on offer is a loose bound, because the server can fill socket buffers
    // before it notices that the client has gone.
    EXPECT_LT(server.streamedBytes(), 32ull << 20);

    // The server's count runs on over all requests, so only the difference belongs to this
    // transfer.
    const auto beforeChunked = server.streamedBytes();
    EXPECT_EQ(hostingFailure([&] { get("chunked"); }).text(), "The service returned an invalid response.");
    EXPECT_LT(server.streamedBytes() - beforeChunked, 48ull << 20) << "the transfer ran on past the cap";

    // The reset comes after the compressed body was built and the earlier transfers ended, so the
    // growth measured is that of this transfer. Keeping the expanded body would add about 128 MiB,
    // far above the 48 MiB allowed.
    const bool measured = PeakMemory::reset();
    const auto baseline = PeakMemory::field("VmRSS");
    EXPECT_EQ(hostingFailure([&] { get("bomb"); }).text(), "The service returned an invalid response.");
    if (measured && baseline) {
        EXPECT_LT(*PeakMemory::field("VmHWM") - *baseline, 48ull << 20) << "the expanded body was kept";
    }

    // Compressed answers within the cap, and a body of exactly the cap, still arrive whole.
    EXPECT_EQ(get("gzip").data, normal);
    EXPECT_EQ(get("full").data.size(), cap);
    EXPECT_EQ(get("user").status, 200);
}

// --- The command-line road, through a program of our own that prints canned answers. ---

namespace {

class CommandRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so it needs a writable string and
        // cannot take a literal.
        std::string pattern = (fs::temp_directory_path() / "tandril-cli-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    void TearDown() override
    {
        std::error_code error;
        // The error_code overload does not throw, so a directory that cannot be removed does not
        // fail the test.
        fs::remove_all(root, error);
    }

    // A fake "gh": records its arguments and environment, then prints `output`.
    std::string program(const std::string& name, const std::string& output, int exitStatus = 0)
    {
        // The output lies in a file of its own that the script prints with cat, so quotes,
        // carriage returns and very long bodies need no shell escaping.
        std::string answer = root + "/" + name + ".out";
        std::ofstream(answer, std::ios::binary) << output;
        std::string path = root + "/" + name;
        // One argument per line lets a test compare them all with a single string. The line on
        // standard error is there to show that it does not get into the answer the transport
        // reads.
        std::ofstream(path) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << root << "/arguments'\n"
                            << "/usr/bin/env > '" << root << "/environment'\n"
                            << "echo 'on standard error' >&2\n"
                            << "cat '" << answer << "'\n"
                            << "exit " << exitStatus << "\n";
        // The temporary stream above is closed by the end of its statement. That matters because
        // Linux refuses to execute a file that is still open for writing.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Each call builds a new transport that has not resolved any program yet. Its resolver points
    // back at the fixture, so tests can count the lookups or make them fail halfway through.
    HostingTransport transport()
    {
        HostingTransport::Configuration configuration;
        configuration.resolveProgram = [this](const std::string& name) {
            ++resolutions;
            if (!resolvable) throw std::runtime_error("not found");
            return root + "/" + name;
        };
        configuration.programEnvironment = [] {
            // The two debug variables are planted so that a test can see them removed before the
            // program starts.
            return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"DEBUG", "1"}, {"GH_DEBUG", "api"}};
        };
        return HostingTransport(configuration);
    }

    // A missing file reads as an empty string, so a script that never ran shows up as a failed
    // comparison.
    std::string file(const std::string& name)
    {
        std::ifstream stream(root + "/" + name);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    HostingAccount account(HostingService service = HostingService::github)
    {
        return HostingAccount{Uuid::random(), service, "github.com", "me", HostingAccount::Method::cli};
    }

    std::string root;
    int resolutions = 0;
    bool resolvable = true;
};

} // namespace

TEST_F(CommandRoadTest, RunsTheProgramWithTheArgumentsAndEnvironment)
{
    // The program exits with 1, as it may for an HTTP error, yet its output has a readable head.
    // The response is taken from that output and the exit status does not turn it into a failure.
    program("gh", "HTTP/2.0 404 Not Found\r\nX-Request-Id: 1\r\n\r\n{\"message\":\"Not Found\"}", 1);
    auto road = transport();
    // This account's method needs no token. The odd word passed here lets the check below prove
    // that it did not leak into the environment.
    auto response = road.response(account(), "repos/o/r", "never-used", {{"If-Modified-Since", "V"}});
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.headers, (HostingResponse::Headers{{"x-request-id", "1"}}));
    EXPECT_EQ(response.data, "{\"message\":\"Not Found\"}");
    // Extra headers follow the endpoint, each as a --header pair. The exact comparison also shows
    // that the token is not among the arguments.
    EXPECT_EQ(file("arguments"),
              "api\n--hostname\ngithub.com\n--method\nGET\n--include\nrepos/o/r\n--header\nIf-Modified-Since: V\n");
    auto environment = file("environment");
    EXPECT_NE(environment.find("GH_PROMPT_DISABLED=1\n"), std::string::npos);
    EXPECT_NE(environment.find("GIT_TERMINAL_PROMPT=0\n"), std::string::npos);
    EXPECT_NE(environment.find("NO_PROMPT=1\n"), std::string::npos);
    EXPECT_NE(environment.find("NO_COLOR=1\n"), std::string::npos);
    // This also covers GH_DEBUG, since the text looked for is the end of that name too.
    EXPECT_EQ(environment.find("DEBUG="), std::string::npos);
    EXPECT_EQ(environment.find("never-used"), std::string::npos);
    // The path is resolved once per transport.
    road.response(account(), "user", std::nullopt, {});
    EXPECT_EQ(resolutions, 1);
}

TEST_F(CommandRoadTest, UnreadableOutputNamesTheService)
{
    // Three heads that cannot be read: one without a status number, one without the blank line
    // before the body, and no output at all. The exit status is 0 each time, so the output alone
    // decides.
    for (const char* output : {"HTTP/1.1 OK\n\n{}", "HTTP/1.1 200 OK\n{}", ""}) {
        program("glab", output);
        auto error = hostingFailure([&] { transport().response(account(HostingService::gitlab), "user", {}, {}); });
        EXPECT_EQ(error.text(),
                  "GitLab CLI could not load this resource. Check its sign-in, repository access, and network "
                  "connection.")
            << output;
    }
}

TEST_F(CommandRoadTest, AMissingProgramIsResolvedAgainAndNamed)
{
    // Plain line feeds are accepted here as well as the CR LF pairs used in the earlier answer.
    std::string path = program("gh", "HTTP/1.1 200 OK\n\n{}");
    auto road = transport();
    road.response(account(), "user", {}, {});
    // The transport still remembers the path from the first call. With the file gone the start
    // fails, so it resolves the name a second time, and that lookup now throws; this is where the
    // count of 2 comes from.
    fs::remove(path);
    resolvable = false;
    auto error = hostingFailure([&] { road.response(account(), "user", {}, {}); });
    EXPECT_EQ(error.text(), "Install gh, or connect using a personal access token.");
    EXPECT_EQ(resolutions, 2);
}

TEST_F(CommandRoadTest, OutputOverTheLimitFails)
{
    // The head adds 17 bytes to a body of exactly the limit, so the output as a whole is over it.
    program("gh", "HTTP/1.1 200 OK\n\n" + std::string(HostingTransport::commandOutputLimit, 'x'));
    try {
        transport().response(account(), "user", {}, {});
        ADD_FAILURE() << "no failure";
    } catch (const SubprocessError& error) {
        EXPECT_EQ(error.kind(), SubprocessError::Kind::outputLimitExceeded);
    }
}

TEST_F(CommandRoadTest, ClientReadsTheAccountNameThroughTheProgram)
{
    program("gh", "HTTP/1.1 200 OK\nContent-Type: application/json\n\n{\"login\":\"octo\"}");
    // HostingClient takes a configuration and not a finished transport, so the fixture's
    // transport() cannot be used here.
    HostingTransport::Configuration configuration;
    configuration.resolveProgram = [this](const std::string& name) { return root + "/" + name; };
    configuration.programEnvironment = [] { return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}}; };
    HostingClient client(configuration);
    // No token is given: for this account method the client passes the request on without one.
    EXPECT_EQ(client.accountName(account(), std::nullopt), "octo");
}
