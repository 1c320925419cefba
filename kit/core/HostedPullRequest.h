#pragma once

#include "core/Json.h"

#include <cstdint>
#include <optional>
#include <functional>
#include <string>

namespace tandril {

enum class HostedPullRequestState { open, merged, closed };

TANDRIL_RAW_ENUM_DECLARE(HostedPullRequestState)

// A pull request (GitHub) or merge request (GitLab). Its web `url` is its identity in lists.
struct HostedPullRequest {
    std::int64_t number = 0;
    std::string title;
    std::string url;
    bool isDraft = false;
    std::string targetBranch;
    HostedPullRequestState state = HostedPullRequestState::open;
    std::optional<std::string> headSHA;
    std::optional<Date> mergedAt;
    std::optional<Date> closedAt;

    const std::string& id() const { return url; }

    bool operator==(const HostedPullRequest&) const = default;
};

} // namespace tandril

template <>
struct std::hash<tandril::HostedPullRequest> {
    std::size_t operator()(const tandril::HostedPullRequest& value) const noexcept;
};
