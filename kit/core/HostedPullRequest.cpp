#include "core/HostedPullRequest.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(HostedPullRequestState, {HostedPullRequestState::open, "open"},
                        {HostedPullRequestState::merged, "merged"}, {HostedPullRequestState::closed, "closed"})

} // namespace tandril
