/*
 * Pins down the parts of the hosting code that can be checked with plain values: date and number
 * parsing, host and path handling, error texts, response headers, command-line arguments and
 * output, API roots and link filtering. The tests call static or free functions, or build a small
 * object, and compare the result at once, so they share no state and may run in any order. Most
 * pair a few accepted inputs with a table of refused ones and stream the failing entry into the
 * message. The current time is passed in where a delay is computed, which keeps those results
 * fixed.
 */
#include "services/ServiceMessages.h"
#include "services/hosting/HostingClient.h"
#include "services/hosting/HostingDates.h"
#include "services/hosting/HostingError.h"
#include "services/hosting/HostingResponse.h"
#include "services/hosting/HostingTransport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tandril;

namespace {

// Adds the whole days since the epoch to the seconds within the day, both as fractional seconds,
// so 12:30:15.25 contributes 45015.25 and keeps its quarter second. Year, month and day must form
// a real date, as nothing here checks them.
Date utc(int year, unsigned month, unsigned day, int hour, int minute, double second)
{
    using namespace std::chrono;
    auto days = sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day));
    return Date(duration<double>(days.time_since_epoch()) + duration<double>(hour * 3600 + minute * 60 + second));
}

// Sets the link alone and leaves the other fields at their defaults, so the filter tests below
// depend on nothing but the URL.
HostedPullRequest pull(std::string url)
{
    HostedPullRequest request;
    request.url = std::move(url);
    return request;
}

} // namespace

TEST(HostingDates, InternetDateTimesAreReadStrictly)
{
    EXPECT_EQ(parseServiceDate("2024-05-01T12:30:15Z"), utc(2024, 5, 1, 12, 30, 15));
    EXPECT_EQ(parseServiceDate("2024-05-01T12:30:15.250Z"), utc(2024, 5, 1, 12, 30, 15.25));
    // An offset is taken off the local time: 14:30 at +02:00 and 10:00 at -02:30 both come to
    // 12:30 UTC.
    EXPECT_EQ(parseServiceDate("2024-05-01T14:30:15+02:00"), utc(2024, 5, 1, 12, 30, 15));
    EXPECT_EQ(parseServiceDate("2024-05-01T10:00:15-02:30"), utc(2024, 5, 1, 12, 30, 15));
    // Each entry breaks one rule: no time, no zone, a space in place of the T, month 13, 30
    // February, trailing text, no seconds, no text, a dot without digits, and an offset without
    // its colon.
    for (const char* text : {"2024-05-01", "2024-05-01T12:30:15", "2024-05-01 12:30:15Z", "2024-13-01T12:30:15Z",
                             "2024-02-30T12:30:15Z", "2024-05-01T12:30:15Zjunk", "2024-05-01T12:30Z", "",
                             "2024-05-01T12:30:15.Z", "2024-05-01T12:30:15+0200"}) {
        EXPECT_FALSE(parseServiceDate(text).has_value()) << text;
    }
    // The second argument settles whether fractional seconds must be there or must be absent; a
    // mismatch either way is refused. parseServiceDate accepts both forms.
    EXPECT_FALSE(parseInternetDateTime("2024-05-01T12:30:15.5Z", false).has_value());
    EXPECT_FALSE(parseInternetDateTime("2024-05-01T12:30:15Z", true).has_value());
}

TEST(HostingDates, HttpDatesAndNumbers)
{
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), utc(1994, 11, 6, 8, 49, 37));
    // Only the fixed-width GMT form passes. Another zone, the older dashed form, a one-digit day,
    // an unknown weekday or month, and a leading space each give no date instead of a guess.
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 PST", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun, 6 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
                             "Sun, 06 Foo 1994 08:49:37 GMT", " Sun, 06 Nov 1994 08:49:37 GMT"}) {
        EXPECT_FALSE(parseHttpDate(text).has_value()) << text;
    }
    EXPECT_EQ(parseDecimalNumber("120"), 120);
    EXPECT_EQ(parseDecimalNumber("-3"), -3);
    EXPECT_EQ(parseDecimalNumber("1.5"), 1.5);
    EXPECT_EQ(parseDecimalNumber("2e3"), 2000);
    // The whole text must be one finite decimal number. Surrounding spaces, hex, named infinities
    // and a decimal comma fail, and so does 1e999, which is too large for a double.
    for (const char* text : {"", " 1", "1 ", "0x10", "inf", "nan", "1e999", "1,5", "+", "."}) {
        EXPECT_FALSE(parseDecimalNumber(text).has_value()) << text;
    }
}

TEST(HostingHostNames, AcceptedHostsAreTrimmedAndLowerCased)
{
    EXPECT_EQ(HostingClient::validatedHost("  GitHub.Example.COM \n"), "github.example.com");
    // A port other than 443 is part of the host's identity and stays in the result.
    EXPECT_EQ(HostingClient::validatedHost("git.example.com:8443"), "git.example.com:8443");
    // The https default port is the same place as no port.
    EXPECT_EQ(HostingClient::validatedHost("github.com:443"), "github.com");
    // The brackets of an IPv6 address stay, so its own colons are not mistaken for the one before
    // the port.
    EXPECT_EQ(HostingClient::validatedHost("[::1]:8443"), "[::1]:8443");
}

TEST(HostingHostNames, EverythingButABareHostIsRefused)
{
    // Covers schemes, paths, user info, queries, fragments, a leading hyphen, blank text and inner
    // whitespace, then bad ports: empty, not numeric, and 99999, which is above the highest port,
    // 65535.
    for (const char* text : {"https://github.com", "github.com/", "github.com/owner", "user@github.com",
                             "user:secret@github.com", "github.com?x=1", "github.com#top", "-github.com", "",
                             "   ", "git hub.com", "github.com:", "github.com:http", "github.com:99999",
                             "gitlab.com\t/x"}) {
        try {
            // The returned host is ignored because the call has to throw; the next line is reached
            // only when a bad host was accepted.
            HostingClient::validatedHost(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const HostingError& error) {
            EXPECT_EQ(error.kind(), HostingError::Kind::message);
            EXPECT_EQ(error.localizedDescription(), "Enter a hostname, such as github.com, without a URL or path.");
        }
    }
}

TEST(HostingErrors, DescriptionsFollowTheCase)
{
    EXPECT_EQ(HostingError::message("As given.").localizedDescription(), "As given.");
    // The delay does not show in the text: an hour and an unknown wait read the same.
    EXPECT_EQ(HostingError::rateLimited(3600).localizedDescription(),
              HostingError::rateLimited(std::nullopt).localizedDescription());
    EXPECT_EQ(HostingError::rateLimited(5).localizedDescription(),
              "The service rate limit was reached. Tandril will try again later.");
    EXPECT_EQ(HostingError::authenticationRequired().localizedDescription(),
              "Sign-in expired or the token is invalid. Reconnect this account.");
    EXPECT_EQ(HostingError::accessDenied().localizedDescription(), "Access was denied. Check account permissions.");
    EXPECT_EQ(HostingError::notFound().localizedDescription(),
              "The repository was not found or this account does not have access.");
    // Both temporaries live until the comparison is done, so the two C strings are still valid
    // while they are read.
    EXPECT_STREQ(HostingError::notFound().what(), HostingError::notFound().localizedDescription().c_str());
}

TEST(HostingEncoding, ComponentsEncodeAllButLettersMarksAndNumbers)
{
    // Even the hyphen, dot and underscore are escaped, although URLs allow them bare. Endpoint
    // strings elsewhere in the tests rely on this, for instance topic%2D1 for the branch topic-1.
    EXPECT_EQ(HostingClient::componentEncoded("feature/x-1.2_b"), "feature%2Fx%2D1%2E2%5Fb");
    EXPECT_EQ(HostingClient::componentEncoded("owner:branch"), "owner%3Abranch");
    // Letters outside ASCII count as letters and pass through unescaped.
    EXPECT_EQ(HostingClient::componentEncoded("Größe"), "Größe");
    EXPECT_EQ(HostingClient::componentEncoded("a b\r\n"), "a%20b%0D%0A");
    // Here slashes separate parts: empty parts are dropped and the others encoded one by one, so
    // the slash between owner and name survives. componentEncoded, by contrast, turns a nested
    // path into one single component.
    EXPECT_EQ(HostingClient::encodedRepositoryPath("/owner//my.repo/"), "owner/my%2Erepo");
    EXPECT_EQ(HostingClient::componentEncoded("group/sub/name"), "group%2Fsub%2Fname");
}

TEST(HostingResponses, HeaderNamesAreLowerCased)
{
    // Only the names change case. Values, including the quotes around an entity tag, stay as they
    // came.
    HostingResponse response("", 200, {{"ETag", "\"a\""}, {"X-RateLimit-Remaining", "5"}});
    EXPECT_EQ(response.headers, (HostingResponse::Headers{{"etag", "\"a\""}, {"x-ratelimit-remaining", "5"}}));
}

TEST(HostingResponses, RateLimitRecognition)
{
    struct Case {
        int status;
        HostingResponse::Headers headers;
        std::string body;
        bool limited;
    };
    // Status 429 is enough by itself. A 403 needs a further sign: a Retry-After header with
    // whatever value, a remaining count of 0 under either header name, or a JSON message
    // containing the phrase in any letter case. Plain text, a message that is not a string, and
    // other statuses do not count.
    const std::vector<Case> cases{
        {429, {}, "", true},
        {403, {{"Retry-After", "anything"}}, "", true},
        {403, {{"X-RateLimit-Remaining", "0"}}, "", true},
        {403, {{"RateLimit-Remaining", "0"}}, "", true},
        {403, {{"X-RateLimit-Remaining", "1"}}, "", false},
        {403, {}, R"({"message":"API RATE LIMIT exceeded for user"})", true},
        {403, {}, R"({"message":"Resource not accessible"})", false},
        {403, {}, "rate limit, but not JSON", false},
        {403, {}, R"({"message":5})", false},
        {404, {{"Retry-After", "5"}}, "", false},
        {500, {}, R"({"message":"rate limit"})", false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(HostingResponse(item.body, item.status, item.headers).isRateLimited(), item.limited)
            << item.status << " " << item.body;
    }
}

TEST(HostingResponses, RetryDelays)
{
    // A fixed clock makes the date-based delays exact: 12:01:30 less 12:00:00 is 90 seconds.
    Date now = utc(2024, 5, 1, 12, 0, 0);
    auto delay = [now](HostingResponse::Headers headers) { return HostingResponse("", 429, headers).retryDelay(now); };
    EXPECT_EQ(delay({}), std::nullopt);
    EXPECT_EQ(delay({{"Retry-After", "120"}}), 120);
    // A negative number is raised to 0, and so is a date already past, so a caller never gets a
    // negative wait.
    EXPECT_EQ(delay({{"Retry-After", "-5"}}), 0);
    EXPECT_EQ(delay({{"Retry-After", "Wed, 01 May 2024 12:01:30 GMT"}}), 90);
    EXPECT_EQ(delay({{"Retry-After", "Wed, 01 May 2024 11:00:00 GMT"}}), 0);
    // The reset header holds an absolute time in epoch seconds, so the delay is that value minus
    // now, here 300. It is used once Retry-After is missing or, like "soon", cannot be read.
    double reset = now.time_since_epoch().count() + 300;
    EXPECT_EQ(delay({{"Retry-After", "soon"}, {"X-RateLimit-Reset", std::to_string(static_cast<long long>(reset))}}),
              300);
    EXPECT_EQ(delay({{"RateLimit-Reset", std::to_string(static_cast<long long>(reset))}}), 300);
    // An unreadable reset time means an unknown delay, which is kept apart from a delay of 0.
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "tomorrow"}}), std::nullopt);
    EXPECT_EQ(delay({{"X-Other", "1"}}), std::nullopt);
}

TEST(HostingCommandOutput, ReadsTheFirstHead)
{
    // The first blank line ends the head, and what follows is the body, unchanged. CRLF line ends
    // are accepted here, bare LF in the next case.
    auto response = HostingTransport::parseCommandOutput(
        "HTTP/2.0 404 Not Found\r\nX-Request-Id: 1\r\n\r\n{\"message\":\"Not Found\"}");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->headers, (HostingResponse::Headers{{"x-request-id", "1"}}));
    EXPECT_EQ(response->data, "{\"message\":\"Not Found\"}");

    // The name ends at the first colon, so later colons stay in the value; the spaces and tab at
    // its end are trimmed.
    auto colons = HostingTransport::parseCommandOutput("HTTP/1.1 200 OK\nLink: <a>; rel=\"next\": x \t\n\nbody");
    ASSERT_TRUE(colons);
    EXPECT_EQ(colons->headers.at("link"), "<a>; rel=\"next\": x");

    // Parsing stops after one head. A second one is handed on as body text and is not skipped.
    auto twoHeads = HostingTransport::parseCommandOutput("HTTP/1.1 200 OK\nA: 1\n\nHTTP/1.1 200 OK\nB: 2\n\n[]");
    ASSERT_TRUE(twoHeads);
    EXPECT_EQ(twoHeads->data, "HTTP/1.1 200 OK\nB: 2\n\n[]");

    // A leading empty line, a status without a reason phrase and a header line without a colon are
    // tolerated; the last is simply left out.
    auto noHeaders = HostingTransport::parseCommandOutput("\nHTTP/1.1 304\nNoColonLine\n\n");
    ASSERT_TRUE(noHeaders);
    EXPECT_EQ(noHeaders->status, 304);
    EXPECT_TRUE(noHeaders->headers.empty());

    // No response results when the status is missing or not a number, the HTTP prefix is absent,
    // or no blank line closes the head.
    for (const char* output : {"HTTP/1.1 OK\n\n{}", "HTTP/1.1 200 OK\n{}", "", "200 OK\n\n{}", "HTTP/1.1\n\n",
                               "HTTP/1.1 2x0 OK\n\n"}) {
        EXPECT_FALSE(HostingTransport::parseCommandOutput(output).has_value()) << output;
    }
}

TEST(HostingCommandArguments, ExtraHeadersFollowTheEndpointSortedByName)
{
    HostingAccount account{Uuid::random(), HostingService::gitlab, "gitlab.example.com", "me",
                           HostingAccount::Method::cli};
    EXPECT_EQ(HostingTransport::commandArguments(account, "user", {{"If-Modified-Since", "V"}}),
              (std::vector<std::string>{"api", "--hostname", "gitlab.example.com", "--method", "GET", "--include",
                                        "user", "--header", "If-Modified-Since: V"}));
    // The headers are given in reverse order on purpose, to show that the output is sorted and the
    // command line therefore predictable.
    auto two = HostingTransport::commandArguments(account, "user", {{"If-None-Match", "a"}, {"Accept", "b"}});
    // Skips the seven leading arguments, from "api" to the endpoint "user", which the comparison
    // above has already covered.
    EXPECT_EQ(std::vector<std::string>(two.begin() + 7, two.end()),
              (std::vector<std::string>{"--header", "Accept: b", "--header", "If-None-Match: a"}));
}

TEST(HostingCommandEnvironment, PromptsOffAndDebugRemoved)
{
    // NO_COLOR starts as "0" to show that an inherited value is overwritten, not just filled in
    // when missing.
    auto environment = HostingTransport::commandEnvironment(
        {{"PATH", "/bin"}, {"DEBUG", "1"}, {"GH_DEBUG", "api"}, {"NO_COLOR", "0"}});
    // Comparing the whole environment also proves that both debug variables are gone and that PATH
    // came through unchanged.
    EXPECT_EQ(environment, (ProcessEnvironment{{"PATH", "/bin"},
                                               {"GH_PROMPT_DISABLED", "1"},
                                               {"GIT_TERMINAL_PROMPT", "0"},
                                               {"NO_PROMPT", "1"},
                                               {"NO_COLOR", "1"}}));
}

TEST(HostingApiRoots, FollowServiceAndHost)
{
    auto root = [](HostingService service, const char* host) {
        return HostingTransport::apiRoot(HostingAccount{Uuid(), service, host, "", HostingAccount::Method::token});
    };
    // github.com has a separate API host, while another GitHub host serves its API under a path of
    // its own. GitLab uses the same path everywhere, and a port in the host is carried over.
    EXPECT_EQ(root(HostingService::github, "github.com"), "https://api.github.com/");
    EXPECT_EQ(root(HostingService::github, "git.corp.example"), "https://git.corp.example/api/v3/");
    EXPECT_EQ(root(HostingService::gitlab, "gitlab.com"), "https://gitlab.com/api/v4/");
    EXPECT_EQ(root(HostingService::gitlab, "gl.example:8443"), "https://gl.example:8443/api/v4/");
}

TEST(HostingValidatedRequests, KeepsHttpsLinksOfTheAccountHostOnce)
{
    // Dropped are plain http, an upper-case scheme, user info, another host, another port, the
    // repeated first link and a script URL. The host is compared without regard to case, and :443
    // equals no port.
    auto kept = HostingClient::validatedRequests(
        {pull("https://github.com/o/r/pull/1"), pull("http://github.com/o/r/pull/2"),
         pull("HTTPS://github.com/o/r/pull/3"), pull("https://user@github.com/o/r/pull/4"),
         pull("https://evil.example/o/r/pull/5"), pull("https://github.com:8443/o/r/pull/6"),
         pull("https://GitHub.com/o/r/pull/7"), pull("https://github.com/o/r/pull/1"),
         pull("javascript:alert(1)"), pull("https://github.com:443/o/r/pull/8")},
        "github.com");
    std::vector<std::string> urls;
    for (const auto& request : kept) urls.push_back(request.url);
    // Survivors keep their order and their original spelling; the host is normalized only for the
    // comparison.
    EXPECT_EQ(urls, (std::vector<std::string>{"https://github.com/o/r/pull/1", "https://GitHub.com/o/r/pull/7",
                                              "https://github.com:443/o/r/pull/8"}));

    // With a port in the account's host, a link without one means 443 and no longer matches 8443.
    auto withPort = HostingClient::validatedRequests(
        {pull("https://git.example:8443/a/1"), pull("https://git.example/a/2"), pull("https://git.example:9000/a/3")},
        "git.example:8443");
    ASSERT_EQ(withPort.size(), 1u);
    EXPECT_EQ(withPort[0].url, "https://git.example:8443/a/1");
}
