#pragma once

// The one hosting client that answers the workspace's pull-request and ancestry questions for
// the process's lifetime. It reads a token account's token just before each question and hands
// it down; command-line accounts never touch the token store.

#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"
#include "core/Uuid.h"
#include "services/hosting/HostingClient.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class HostingRequestLoader {
public:
    // The stored token of an account, or none; throws the store's error.
    using TokenReader = std::function<std::optional<std::string>(const Uuid& accountID)>;

    HostingRequestLoader(HostingClient client, TokenReader readToken);

    std::vector<HostedPullRequest> pullRequests(const HostingRemote& remote, const HostingAccount& account,
                                                std::stop_token stop = {}) const;
    bool isAncestor(const std::string& ancestor, const std::string& descendant, const HostingRemote& remote,
                    const HostingAccount& account, std::stop_token stop = {}) const;

    const HostingClient& client() const { return client_; }

private:
    std::optional<std::string> token(const HostingAccount& account, std::stop_token stop) const;

    HostingClient client_;
    TokenReader readToken_;
};

} // namespace tandril
