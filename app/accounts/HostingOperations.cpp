/*
 * Wraps one hosting request loader in two callable operations and converts the hosting layer's
 * cancellation into the app's own. Both callables share ownership of the loader, which therefore
 * lives until the last copy is gone.
 */
#include "app/accounts/HostingOperations.h"

#include "app/accounts/KeychainHostingTokenStore.h"
#include "app/concurrency/Background.h"
#include "services/hosting/HostingError.h"
#include "services/hosting/HostingRequestLoader.h"

namespace tandril {

namespace {

// The work runs inside the try block, so its exceptions are seen here; those other than
// HostingCancelled pass through.
template <class Work>
auto translatingCancellation(Work&& work)
{
    try {
        return work();
    } catch (const HostingCancelled&) {
        throw CancellationError();
    }
}

} // namespace

// Recognises both kinds of cancellation. The pointer must hold an exception, since its type is
// found by rethrowing it.
bool isHostingCancellation(const std::exception_ptr& error)
{
    if (isCancellation(error)) return true;
    try {
        std::rethrow_exception(error);
    } catch (const HostingCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

HostingOperations HostingOperations::make(HostingClient client, std::shared_ptr<HostingTokenStore> tokens)
{
    auto loader = std::make_shared<HostingRequestLoader>(
        std::move(client), [tokens](const Uuid& accountID) { return tokens->read(accountID); });
    HostingOperations operations;
    operations.pullRequests = [loader](const HostingRemote& remote, const HostingAccount& account,
                                       std::stop_token stop) {
        // Capturing by reference works because the call completes before the arguments go out of
        // scope.
        return translatingCancellation([&] { return loader->pullRequests(remote, account, stop); });
    };
    operations.isHostedAncestor = [loader](const std::string& ancestor, const std::string& descendant,
                                           const HostingRemote& remote, const HostingAccount& account,
                                           std::stop_token stop) {
        return translatingCancellation([&] { return loader->isAncestor(ancestor, descendant, remote, account, stop); });
    };
    return operations;
}

HostingOperations HostingOperations::live()
{
    return make(HostingClient(), std::make_shared<KeychainHostingTokenStore>());
}

} // namespace tandril
