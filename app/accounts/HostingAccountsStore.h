#pragma once

// The connected hosting accounts: one shared list, kept in "HostingAccounts.json" in the
// application's data folder (a JSON array of accounts, never a token), seen by every holder
// and rewritten after every change. Beside it, the in-memory request with which another part
// of the window asks the Accounts pane to set up an account.

#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/HostingAccount.h"
#include "core/HostingService.h"
#include "core/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

using HostingAccounts = std::vector<HostingAccount>;

// A request to connect (no `account`) or manage (`account`) an account. Every request has a
// fresh id, so a repeated request is seen as new.
struct HostingAccountSetup {
    Uuid id = Uuid::random();
    HostingService service = HostingService::github;
    std::string host;
    std::optional<HostingAccount> account;

    bool operator==(const HostingAccountSetup&) const = default;
};

// "HostingAccounts.json" in `folder`.
std::string hostingAccountsFileURL(const std::string& folder);
// The one in the application's data folder, beside the workspace state.
std::string defaultHostingAccountsFileURL();
std::shared_ptr<JsonFileKey<HostingAccounts>> hostingAccountsKey(const std::string& fileURL);

// The process's shared list for the file; missing file = no accounts.
std::shared_ptr<SharedValue> sharedHostingAccounts(const std::string& fileURL);
// The process's pending setup ("TandrilPendingHostingAccountSetup"), absent by default.
std::shared_ptr<SharedValue> sharedPendingHostingAccountSetup();

HostingAccounts hostingAccounts(const SharedValue& value);
std::optional<HostingAccountSetup> pendingHostingAccountSetup(const SharedValue& value);

} // namespace tandril
