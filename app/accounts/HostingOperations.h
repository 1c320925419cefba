#pragma once

// The workspace data client's two hosting operations, served by one request loader (one
// hosting client, so one response cache and transport) for as long as any copy of them lives.
// Token accounts read their token from the store just before each question.

#include "app/accounts/HostingTokenStore.h"
#include "core/HostedPullRequest.h"
#include "core/HostingAccount.h"
#include "core/HostingRemote.h"
#include "services/hosting/HostingClient.h"

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

// A stop of either the app's work or the hosting layer: never shown, never a failure.
bool isHostingCancellation(const std::exception_ptr& error);

struct HostingOperations {
    std::function<std::vector<HostedPullRequest>(const HostingRemote&, const HostingAccount&, std::stop_token)>
        pullRequests;
    // (ancestor commit, descendant commit, remote, account)
    std::function<bool(const std::string&, const std::string&, const HostingRemote&, const HostingAccount&,
                       std::stop_token)>
        isHostedAncestor;

    // A stop surfaces as the app's CancellationError; everything else passes unchanged.
    static HostingOperations make(HostingClient client, std::shared_ptr<HostingTokenStore> tokens);
    // A new default client over the desktop keyring.
    static HostingOperations live();
};

} // namespace tandril
