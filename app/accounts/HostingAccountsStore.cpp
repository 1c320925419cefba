/*
 * Gives typed access to two shared values: the accounts list, backed by a JSON file, and the
 * pending set-up request, held only in memory. The keys built here fix each value's type, and the
 * reading functions must ask for exactly that type.
 */
#include "app/accounts/HostingAccountsStore.h"

#include "core/PathForm.h"
#include "core/store/WorkspaceState.h"

namespace tandril {

std::string hostingAccountsFileURL(const std::string& folder)
{
    return appendingPath(folder, "HostingAccounts.json");
}

std::string defaultHostingAccountsFileURL()
{
    return hostingAccountsFileURL(WorkspaceState::applicationDataFolder());
}

std::shared_ptr<JsonFileKey<HostingAccounts>> hostingAccountsKey(const std::string& fileURL)
{
    return std::make_shared<JsonFileKey<HostingAccounts>>(QString::fromStdString(fileURL), HostingAccounts{});
}

std::shared_ptr<SharedValue> sharedHostingAccounts(const std::string& fileURL)
{
    return SharedValue::forKey(hostingAccountsKey(fileURL));
}

// GCC's sanitizer builds misread the empty optional's storage as used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::shared_ptr<SharedValue> sharedPendingHostingAccountSetup()
{
    return SharedValue::forKey(std::make_shared<InMemoryKey<std::optional<HostingAccountSetup>>>(
        QStringLiteral("TandrilPendingHostingAccountSetup"), std::nullopt));
}
#pragma GCC diagnostic pop

// Returns a copy, so changing the result does not affect the shared list; changes go through the
// value's withLock.
HostingAccounts hostingAccounts(const SharedValue& value)
{
    return value.get<HostingAccounts>();
}

std::optional<HostingAccountSetup> pendingHostingAccountSetup(const SharedValue& value)
{
    return value.get<std::optional<HostingAccountSetup>>();
}

} // namespace tandril
