/*
 * Gives pull request states their text forms and hashes a pull request over all the fields
 * operator== compares, not just the url that id() returns.
 */
#include "core/HostedPullRequest.h"

#include "core/Hashing.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(HostedPullRequestState, {HostedPullRequestState::open, "open"},
                        {HostedPullRequestState::merged, "merged"}, {HostedPullRequestState::closed, "closed"})

} // namespace tandril

std::size_t std::hash<tandril::HostedPullRequest>::operator()(const tandril::HostedPullRequest& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.number);
    tandril::hashCombine(seed, value.title);
    tandril::hashCombine(seed, value.url);
    tandril::hashCombine(seed, value.isDraft);
    tandril::hashCombine(seed, value.targetBranch);
    tandril::hashCombine(seed, value.state);
    tandril::hashCombine(seed, value.headSHA);
    // Presence is mixed in before each date's tick count, so a request merged at t (true, t,
    // false) differs in input from one closed at t (false, true, t).
    for (const auto& date : {value.mergedAt, value.closedAt}) {
        tandril::hashCombine(seed, date.has_value());
        if (date) tandril::hashCombine(seed, date->time_since_epoch().count());
    }
    return seed;
}
