#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"
#include "core/HostingService.h"
#include "core/Localized.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tandril;

TEST(HostingService, CasesRawValuesAndTexts)
{
    ASSERT_EQ(allHostingServices.size(), 2u);
    EXPECT_EQ(allHostingServices[0], HostingService::github);
    EXPECT_EQ(allHostingServices[1], HostingService::gitlab);
    EXPECT_EQ(HostingServiceFromRawValue("github"), HostingService::github);
    EXPECT_EQ(HostingServiceFromRawValue("gitlab"), HostingService::gitlab);
    for (const char* bad : {"GitHub", "bitbucket", ""}) EXPECT_FALSE(HostingServiceFromRawValue(bad)) << bad;

    EXPECT_EQ(displayName(HostingService::gitlab), "GitLab");
    EXPECT_EQ(cliName(HostingService::github), "gh");
    EXPECT_EQ(cliName(HostingService::gitlab), "glab");
    EXPECT_EQ(defaultHost(HostingService::github), "github.com");
    EXPECT_EQ(requestListTitle(HostingService::github), "Pull Requests");
    EXPECT_EQ(requestListTitle(HostingService::gitlab), "Merge Requests");

    setLocalizedTranslations(LocalizedTable::core, {{"hostingMergeRequestsTitle", "Demandes de fusion"}});
    EXPECT_EQ(requestListTitle(HostingService::gitlab), "Demandes de fusion");
    setLocalizedTranslations(LocalizedTable::core, {});
}

TEST(HostingAccount, JsonRoundTripAndRequiredKeys)
{
    HostingAccount account{Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), HostingService::gitlab,
                           "gitlab.example.org", "ada", HostingAccount::Method::token};
    Json json = toJson(account);
    EXPECT_EQ(json, Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","service":"gitlab",
        "host":"gitlab.example.org","username":"ada","method":"token"})"));
    EXPECT_EQ(decodeJson<HostingAccount>(json), account);
    EXPECT_EQ(decodeJson<std::vector<HostingAccount>>(Json::array({json, json})).size(), 2u);

    Json lowerId = json;
    lowerId["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(decodeJson<HostingAccount>(lowerId), account);

    struct Case {
        const char* name;
        Json json;
    };
    auto without = [&](const char* key) {
        Json copy = json;
        copy.erase(key);
        return copy;
    };
    auto with = [&](const char* key, Json value) {
        Json copy = json;
        copy[key] = std::move(value);
        return copy;
    };
    const Case failures[] = {
        {"no username", without("username")},
        {"no id", without("id")},
        {"no service", without("service")},
        {"no method", without("method")},
        {"password method", with("method", "password")},
        {"unknown service", with("service", "bitbucket")},
        {"bad id", with("id", "not-a-uuid")},
        {"null host", with("host", nullptr)},
        {"numeric username", with("username", 3)},
    };
    for (const auto& failure : failures) {
        EXPECT_THROW(decodeJson<HostingAccount>(failure.json), JsonDecodingError) << failure.name;
    }
}

TEST(HostedPullRequest, StateAndEquality)
{
    EXPECT_EQ(HostedPullRequestStateFromRawValue("merged"), HostedPullRequestState::merged);
    EXPECT_FALSE(HostedPullRequestStateFromRawValue("Open"));
    EXPECT_EQ(toJson(HostedPullRequestState::closed), Json("closed"));
    EXPECT_THROW(decodeJson<HostedPullRequestState>(Json("draft")), JsonDecodingError);

    HostedPullRequest request{7, "Fix", "https://github.com/o/r/pull/7", false, "main",
                              HostedPullRequestState::open, std::nullopt, std::nullopt, std::nullopt};
    HostedPullRequest withHead = request;
    withHead.headSHA = "abc";
    EXPECT_NE(request, withHead);
    EXPECT_EQ(request.id(), withHead.id());
    HostedPullRequest emptyHead = request;
    emptyHead.headSHA = "";
    EXPECT_NE(request, emptyHead);
}

namespace {
struct RemoteCase {
    const char* url;
    std::optional<HostingRemote> expected; // branch is always "topic"
};

std::optional<HostingRemote> remote(const char* host, const char* repository)
{
    return HostingRemote{host, repository, "topic"};
}
} // namespace

TEST(HostingRemote, ReadsRemoteURLs)
{
    const RemoteCase cases[] = {
        // scp-style addresses
        {"git@GitHub.com:Owner/Repo.git", remote("github.com", "Owner/Repo")},
        {"github.com:owner/repo", remote("github.com", "owner/repo")},
        {"git@host.example:/srv/git/repo.git", remote("host.example", "srv/git/repo")},
        // ssh drops the port, so it matches the scp form
        {"ssh://git@github.com:22/Owner/Repo.git", remote("github.com", "Owner/Repo")},
        {"ssh://github.com/owner/repo", remote("github.com", "owner/repo")},
        // other schemes keep the port
        {"https://github.com:8443/owner/repo.git", remote("github.com:8443", "owner/repo")},
        // except the https default port, which accounts drop as well; elsewhere 443 is a port
        {"https://git.example.com:443/owner/repo.git", remote("git.example.com", "owner/repo")},
        {"http://git.example.com:443/owner/repo", remote("git.example.com:443", "owner/repo")},
        {"git://git.example.com:443/owner/repo", remote("git.example.com:443", "owner/repo")},
        {"https://git.example.com:4430/owner/repo", remote("git.example.com:4430", "owner/repo")},
        {"http://Example.COM:080/owner/repo", remote("example.com:80", "owner/repo")},
        {"git://gitlab.example.org/group/repo.git", remote("gitlab.example.org", "group/repo")},
        {"https://user:secret@github.com/owner/repo.git?x=1#frag", remote("github.com", "owner/repo")},
        {"https://host:/owner/repo", remote("host", "owner/repo")},
        // GitLab subgroups; trimming comes before the suffix test
        {"https://gitlab.com/group/sub1/sub2/repo.git/", remote("gitlab.com", "group/sub1/sub2/repo")},
        {"https://gitlab.com//group//repo//", remote("gitlab.com", "group//repo")},
        // the suffix is removed once and case-sensitively
        {"https://github.com/owner/repo.GIT", remote("github.com", "owner/repo.GIT")},
        {"https://github.com/owner/repo.git.git", remote("github.com", "owner/repo.git")},
        {"https://github.com/owner/my%20repo", remote("github.com", "owner/my repo")},
        {"https://[::1]:3000/owner/repo", remote("[::1]:3000", "owner/repo")},
        // not hosted remotes
        {"file:///srv/git/owner/repo.git", std::nullopt},
        {"/srv/git/owner/repo.git", std::nullopt},
        {"/srv/git:owner/repo.git", std::nullopt},
        {"../sibling/repo", std::nullopt},
        {"", std::nullopt},
        {"https://github.com/repo", std::nullopt},
        {"https://github.com/owner/../repo", std::nullopt},
        {"https://github.com/owner/.git", std::nullopt},
        {"HTTPS://github.com/owner/repo", std::nullopt},
        {"ftp://github.com/owner/repo", std::nullopt},
        {"https:///owner/repo", std::nullopt},
        {"https://github.com:port/owner/repo", std::nullopt},
        {"https://github.com/owner/re po", std::nullopt},
        {"https://github.com/owner/repo%zz", std::nullopt},
        {"1ttps://github.com/owner/repo", std::nullopt},
        {"C:\\work\\repo", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(HostingRemote::fromRemoteURL(testCase.url, "topic"), testCase.expected) << testCase.url;
    }
}

TEST(HostingRemote, KeepsBranchAndInfersPublicServices)
{
    auto remote = HostingRemote::fromRemoteURL("git@github.com:o/r.git", "feature/Ü x");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->branch, "feature/Ü x");
    EXPECT_EQ(remote->inferredService(), HostingService::github);
    EXPECT_EQ(HostingRemote::fromRemoteURL("https://GitLab.com/g/r", "b")->inferredService(), HostingService::gitlab);
    EXPECT_EQ(HostingRemote::fromRemoteURL("https://github.com:443/o/r", "b")->inferredService(), HostingService::github);
    EXPECT_FALSE(HostingRemote::fromRemoteURL("https://github.com:8443/o/r", "b")->inferredService());
    EXPECT_FALSE(HostingRemote::fromRemoteURL("https://git.example.com/o/r", "b")->inferredService());
}

TEST(HostingRemote, EqualValuesHashAlike)
{
    std::unordered_set<HostingRemote> remotes;
    remotes.insert(*HostingRemote::fromRemoteURL("git@github.com:o/r.git", "main"));
    remotes.insert(*HostingRemote::fromRemoteURL("https://github.com/o/r", "main"));
    remotes.insert(*HostingRemote::fromRemoteURL("https://github.com/o/r", "topic"));
    EXPECT_EQ(remotes.size(), 2u);

    HostedPullRequest open{1, "T", "u", false, "main", HostedPullRequestState::open, "abc", std::nullopt, std::nullopt};
    HostedPullRequest merged = open;
    merged.state = HostedPullRequestState::merged;
    merged.mergedAt = Date(std::chrono::duration<double>(10.0));
    std::unordered_set<HostedPullRequest> requests{open, open, merged};
    EXPECT_EQ(requests.size(), 2u);
}
