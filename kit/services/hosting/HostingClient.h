#pragma once

// The questions the rest of the system asks a hosting service about a worktree's remote: the
// user name an account signs in as, the pull (GitHub) or merge (GitLab) requests of a branch,
// and whether one commit is an ancestor of another. Each question becomes one or more GETs
// through the response cache; copies of a client share that cache and its transport.

#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"
#include "services/hosting/HostingResponseCache.h"
#include "services/hosting/HostingTransport.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

class HostingClient {
public:
    static constexpr double lookupMaxAge = 600;
    static constexpr int pageSize = 100;
    static constexpr int maximumPages = 100;

    // A new cache over a new transport (of `configuration`) and the current date; a request may
    // take the configuration's time limit.
    HostingClient();
    explicit HostingClient(HostingTransport::Configuration configuration);
    // Tests: a given cache and a shorter limit per request.
    explicit HostingClient(std::shared_ptr<HostingResponseCache> responses,
                           std::chrono::milliseconds requestTimeLimit = std::chrono::seconds(30));

    // The text typed as a host, trimmed and lower-cased, when it is a bare host name with an
    // optional port (the https default port ":443" is dropped); otherwise HostingError.
    static std::string validatedHost(std::string_view text);

    // The login name of the account on its service; the account's own username plays no part.
    std::string accountName(const HostingAccount& account, const std::optional<std::string>& token,
                            std::stop_token stop = {}) const;
    // The requests opened from the remote's branch of the remote's repository, also those
    // against its fork parent; only https links on the account's host, each once.
    std::vector<HostedPullRequest> pullRequests(const HostingRemote& remote, const HostingAccount& account,
                                                const std::optional<std::string>& token,
                                                std::stop_token stop = {}) const;
    // Whether `ancestor` is `descendant` or one of its ancestors on the service (exact hashes).
    bool isAncestor(const std::string& ancestor, const std::string& descendant, const HostingRemote& remote,
                    const HostingAccount& account, const std::optional<std::string>& token,
                    std::stop_token stop = {}) const;

    // Every character but letters, marks and numbers percent-encoded as UTF-8 bytes.
    static std::string componentEncoded(std::string_view text);
    // A repository path with each "/"-separated piece encoded; empty pieces vanish.
    static std::string encodedRepositoryPath(std::string_view path);
    // Keeps https links without user information whose host (and port) is the account's host,
    // the first of equal links only.
    static std::vector<HostedPullRequest> validatedRequests(std::vector<HostedPullRequest> requests,
                                                            const std::string& accountHost);

    const std::shared_ptr<HostingResponseCache>& responses() const { return responses_; }

private:
    std::string fetch(const HostingAccount& account, const std::string& endpoint,
                      const std::optional<std::string>& token, double maxAge, std::stop_token stop) const;
    template <class Record>
    std::vector<Record> fetchAllPages(const HostingAccount& account, const std::string& endpoint,
                                      const std::optional<std::string>& token, std::stop_token stop) const;
    std::vector<HostedPullRequest> gitHubPullRequests(const HostingRemote& remote, const HostingAccount& account,
                                                      const std::optional<std::string>& token,
                                                      std::stop_token stop) const;
    std::vector<HostedPullRequest> gitLabMergeRequests(const HostingRemote& remote, const HostingAccount& account,
                                                       const std::optional<std::string>& token,
                                                       std::stop_token stop) const;

    std::shared_ptr<HostingResponseCache> responses_;
    std::chrono::milliseconds requestTimeLimit_;
};

} // namespace tandril
