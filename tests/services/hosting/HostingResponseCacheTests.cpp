/*
 * Checks HostingResponseCache without a network or real time. The fixture hands the cache a send
 * function that records the request and pops a queued answer, and a clock that moves only when a
 * test advances it. A test queues its answers, asks through ask() or failure(), then compares the
 * bodies, the headers that went out and the number of requests sent. Answers leave in queue order,
 * so each must be queued before the request that is to receive it.
 */
#include "services/hosting/HostingError.h"
#include "services/hosting/HostingResponseCache.h"

#include <gtest/gtest.h>

#include <deque>

using namespace tandril;

namespace {

struct Sent {
    HostingAccount account;
    std::string endpoint;
    HostingTransport::Headers headers;
};

// A transport that answers from a queue and records what it was asked; a clock moved by hand.
class ResponseCacheTest : public ::testing::Test {
protected:
    // Both accounts share service and host and differ in id and username, so a test can tell state
    // kept per account from state kept per host.
    HostingAccount account{Uuid::random(), HostingService::github, "github.com", "me", HostingAccount::Method::token};
    HostingAccount other{Uuid::random(), HostingService::github, "github.com", "you", HostingAccount::Method::token};
    Date now = Date(std::chrono::duration<double>(1'700'000'000));
    std::deque<HostingResponse> answers;
    std::vector<Sent> sent;
    // The two lambdas read the members through this at each request. These members are declared
    // above the cache, so they exist before it and outlive it.
    HostingResponseCache cache{[this](const HostingAccount& who, const std::string& endpoint,
                                      const std::optional<std::string>&, const HostingTransport::Headers& headers,
                                      std::stop_token) {
                                   sent.push_back({who, endpoint, headers});
                                   // The request is recorded before this throw, so it still counts
                                   // in sent. The type is not HostingError, so failure() lets it
                                   // through and an unplanned request fails the test.
                                   if (answers.empty()) throw std::runtime_error("no answer queued");
                                   HostingResponse answer = answers.front();
                                   answers.pop_front();
                                   return answer;
                               },
                               [this] { return now; }};

    void answer(int status, std::string body = "{}", HostingResponse::Headers headers = {})
    {
        answers.emplace_back(std::move(body), status, headers);
    }
    void advance(double seconds) { now += std::chrono::duration<double>(seconds); }
    // With the default maxAge of 0 a held body is already stale at the moment it was stored, so
    // each such ask goes out to the transport.
    std::string ask(const std::string& endpoint, double maxAge = 0, const HostingAccount* who = nullptr)
    {
        return cache.request(who ? *who : account, endpoint, "token", maxAge);
    }
    // Returns the error by value. If nothing is thrown, it records the test failure and returns a
    // placeholder, so the caller can still read kind() or text().
    HostingError failure(const std::string& endpoint, double maxAge = 0, const HostingAccount* who = nullptr)
    {
        try {
            ask(endpoint, maxAge, who);
        } catch (const HostingError& error) {
            return error;
        }
        ADD_FAILURE() << "no HostingError";
        return HostingError::message("none");
    }
};

} // namespace

TEST_F(ResponseCacheTest, FreshBodiesAreServedUntilMaxAge)
{
    answer(200, "first", {{"ETag", "\"v1\""}});
    EXPECT_EQ(ask("repos/o/r", 600), "first");
    // Age 599 is below 600 and needs no request. One second later the age equals maxAge and the
    // body counts as stale, so the limit itself is excluded.
    advance(599);
    EXPECT_EQ(ask("repos/o/r", 600), "first");
    EXPECT_EQ(sent.size(), 1u);
    advance(1);
    answer(304);
    EXPECT_EQ(ask("repos/o/r", 600), "first");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].headers, (HostingTransport::Headers{{"If-None-Match", "\"v1\""}}));
    // The 304 renewed the entry's date.
    advance(300);
    // Counted from the 304 the age is 300. Counted from the first answer it would be 900, and a
    // request would go out to an empty queue.
    EXPECT_EQ(ask("repos/o/r", 600), "first");
    EXPECT_EQ(sent.size(), 2u);
}

// The validators of each request come from the answer before it alone: an answer without an ETag
// also clears the earlier one, so the third request falls back to the date and the fourth carries
// nothing.
TEST_F(ResponseCacheTest, ConditionalHeadersPreferTheEntityTag)
{
    answer(200, "a", {{"ETag", "\"t\""}, {"Last-Modified", "Wed, 01 May 2024 12:00:00 GMT"}});
    ask("x");
    answer(200, "b", {{"Last-Modified", "Wed, 01 May 2024 12:00:00 GMT"}});
    ask("x");
    answer(200, "c");
    ask("x");
    answer(200, "d");
    ask("x");
    EXPECT_EQ(sent[0].headers, HostingTransport::Headers{});
    EXPECT_EQ(sent[1].headers, (HostingTransport::Headers{{"If-None-Match", "\"t\""}}));
    EXPECT_EQ(sent[2].headers, (HostingTransport::Headers{{"If-Modified-Since", "Wed, 01 May 2024 12:00:00 GMT"}}));
    EXPECT_EQ(sent[3].headers, HostingTransport::Headers{});
}

TEST_F(ResponseCacheTest, ValidatorsWithLineBreaksOrNulAreNotSentBack)
{
    // The line break would let the tag add a header line of its own. The cache drops only that
    // validator and falls back to the usable date.
    answer(200, "a", {{"ETag", "\"t\"\r\nX-Injected: 1"}, {"Last-Modified", "Wed, 01 May 2024 12:00:00 GMT"}});
    ask("x");
    // The length 4 is needed: built from the pointer alone, the string would end at the NUL and
    // the test would send a different tag.
    answer(200, "b", {{"ETag", std::string("\"t\0\"", 4)}, {"Last-Modified", "bad\nvalue"}});
    ask("x");
    answer(200, "c");
    ask("x");
    EXPECT_EQ(sent[1].headers, (HostingTransport::Headers{{"If-Modified-Since", "Wed, 01 May 2024 12:00:00 GMT"}}));
    EXPECT_EQ(sent[2].headers, HostingTransport::Headers{});
}

TEST_F(ResponseCacheTest, NotModifiedWithoutAHeldBodyIsAFailure)
{
    // Nothing is held for "x", so there is no body that this 304 could stand for.
    answer(304);
    auto error = failure("x");
    EXPECT_EQ(error.kind(), HostingError::Kind::message);
    EXPECT_EQ(error.text(), "The service could not complete the request (HTTP 304).");
}

TEST_F(ResponseCacheTest, StatusCodesMapToErrorsAndKeepHeldBodies)
{
    answer(200, "kept");
    ask("x");
    const std::vector<std::pair<int, HostingError::Kind>> cases{{404, HostingError::Kind::notFound},
                                                                {403, HostingError::Kind::accessDenied},
                                                                {401, HostingError::Kind::authenticationRequired},
                                                                {500, HostingError::Kind::message},
                                                                {302, HostingError::Kind::message},
                                                                {418, HostingError::Kind::message}};
    for (const auto& [status, kind] : cases) {
        answer(status, R"({"message":"nope"})");
        EXPECT_EQ(failure("x").kind(), kind) << status;
    }
    answer(500);
    EXPECT_EQ(failure("x").text(), "The service could not complete the request (HTTP 500).");
    advance(1);
    // The seven failures above left the first body and its date alone. Its age is 1 second, so it
    // is served from the cache; the queue is empty, and a request would throw.
    EXPECT_EQ(ask("x", 600), "kept");
}

TEST_F(ResponseCacheTest, RateLimitsBackTheAccountOff)
{
    double reset = now.time_since_epoch().count() + 120;
    // The reset time is 1'700'000'120, which gives a wait of 120. The cast to an integer keeps
    // decimals out of the header text.
    answer(403, "{}", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(static_cast<long long>(reset))}});
    auto error = failure("x");
    EXPECT_EQ(error.kind(), HostingError::Kind::rateLimited);
    EXPECT_EQ(error.retryAfter(), 120);
    advance(30);
    // A different endpoint is refused as well, and without a request: the back-off belongs to the
    // account, and 120 - 30 leaves 90 seconds.
    auto blocked = failure("y");
    EXPECT_EQ(blocked.retryAfter(), 90);
    EXPECT_EQ(sent.size(), 1u);
    // Another account on the same host is not held back.
    answer(200, "other");
    EXPECT_EQ(ask("y", 0, &other), "other");
    // 30 + 90 reaches the reset time exactly, and at that moment requests pass again.
    advance(90);
    answer(200, "again");
    EXPECT_EQ(ask("y"), "again");
}

TEST_F(ResponseCacheTest, BackOffIsAtLeastAMinute)
{
    double soon = now.time_since_epoch().count() + 10;
    answer(403, "{}", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(static_cast<long long>(soon))}});
    // The reset is only 10 seconds away, but the wait is raised to 60.
    EXPECT_EQ(failure("x").retryAfter(), 60);
    advance(61);
    // No header marks this 403 as a rate limit. The words in the message do, in whatever letter
    // case, and with no time given the wait is 60.
    answer(403, R"({"message":"You have exceeded a secondary RATE LIMIT"})");
    EXPECT_EQ(failure("x").retryAfter(), 60);
    advance(61);
    answer(429, "", {{"Retry-After", "3600"}});
    EXPECT_EQ(failure("x").retryAfter(), 3600);
    advance(3599);
    EXPECT_EQ(failure("x").kind(), HostingError::Kind::rateLimited);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(ResponseCacheTest, FreshBodiesAreServedWhileBackingOff)
{
    answer(200, "held");
    ask("x");
    answer(429, "", {{"Retry-After", "600"}});
    EXPECT_EQ(failure("y").kind(), HostingError::Kind::rateLimited);
    EXPECT_EQ(ask("x", 600), "held");
    // The same key is refused with maxAge 0, because the held body is then stale and renewing it
    // would need a request.
    EXPECT_EQ(failure("x", 0).kind(), HostingError::Kind::rateLimited);
}

TEST_F(ResponseCacheTest, EntriesAreKeptPerAccount)
{
    answer(200, "mine");
    answer(200, "yours");
    ask("user", 600);
    ask("user", 600, &other);
    EXPECT_EQ(ask("user", 600), "mine");
    EXPECT_EQ(ask("user", 600, &other), "yours");
    EXPECT_EQ(cache.entryCount(), 2u);
}

TEST_F(ResponseCacheTest, SizeBoundsEvictTheOldestFirst)
{
    answer(200, "small");
    ask("old");
    advance(1);
    // Five bytes of "small" plus this body would pass the limit, so the older entry goes. A body
    // of exactly maximumBytes is still held.
    answer(200, std::string(HostingResponseCache::maximumBytes, 'x'));
    ask("huge");
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_EQ(cache.byteCount(), HostingResponseCache::maximumBytes);
    advance(1);
    // One byte too many is not held, and the earlier body for that key is gone too.
    answer(200, std::string(HostingResponseCache::maximumBytes + 1, 'y'));
    ask("huge");
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.byteCount(), 0u);
}

TEST_F(ResponseCacheTest, TheHundredTwentyNinthKeyEvictsTheEarliest)
{
    for (int index = 0; index < 128; ++index) {
        answer(200, "body");
        ask("key" + std::to_string(index));
        // A different date for each key leaves no tie over which entry is the oldest.
        advance(1);
    }
    EXPECT_EQ(cache.entryCount(), 128u);
    answer(200, "new");
    ask("key128");
    EXPECT_EQ(cache.entryCount(), 128u);
    // key0 was the earliest: asking it again goes out; key1 is still held.
    answer(200, "refetched");
    EXPECT_EQ(ask("key0", 100000), "refetched");
    std::size_t before = sent.size();
    // Storing key0 again pushed out key1, the next oldest, so key2 is the first of the original
    // keys that must still be there.
    EXPECT_EQ(ask("key2", 100000), "body");
    EXPECT_EQ(sent.size(), before);
}

TEST_F(ResponseCacheTest, TransportErrorsPassUnchangedAndStopsAreHonoured)
{
    // The queue is empty, so the fixture's own exception comes out of the cache with its type
    // unchanged.
    EXPECT_THROW(ask("x"), std::runtime_error);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(cache.request(account, "x", "token", 0, stop.get_token()), HostingCancelled);
    // The one request is the failed one above. The stopped call ended before it reached the
    // transport.
    EXPECT_EQ(sent.size(), 1u);
}
