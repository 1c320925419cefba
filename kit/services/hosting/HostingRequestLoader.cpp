/*
 * Answers a question by obtaining the account's token and passing both on to the client with the
 * caller's stop token. Both questions go through `token` first, so an earlier stop or an error of
 * the reader ends them before the client is called. The token is held only for the length of one
 * call.
 */
#include "services/hosting/HostingRequestLoader.h"

#include "services/hosting/HostingError.h"

namespace tandril {

HostingRequestLoader::HostingRequestLoader(HostingClient client, TokenReader readToken)
    : client_(std::move(client)), readToken_(std::move(readToken))
{
}

std::optional<std::string> HostingRequestLoader::token(const HostingAccount& account, std::stop_token stop) const
{
    // Checked before the reader runs, so a question already stopped does not reach the token
    // store.
    if (stop.stop_requested()) throw HostingCancelled();
    // The command-line road of the transport takes no token, so there is nothing to read.
    if (account.method != HostingAccount::Method::token) return std::nullopt;
    // Without an item the client is asked without a token: the transport then reports the
    // sign-in as required, unless a body it still holds answers.
    return readToken_(account.id);
}

std::vector<HostedPullRequest> HostingRequestLoader::pullRequests(const HostingRemote& remote,
                                                                  const HostingAccount& account,
                                                                  std::stop_token stop) const
{
    auto accountToken = token(account, stop);
    return client_.pullRequests(remote, account, accountToken, stop);
}

bool HostingRequestLoader::isAncestor(const std::string& ancestor, const std::string& descendant,
                                      const HostingRemote& remote, const HostingAccount& account,
                                      std::stop_token stop) const
{
    auto accountToken = token(account, stop);
    return client_.isAncestor(ancestor, descendant, remote, account, accountToken, stop);
}

} // namespace tandril
