#pragma once

#include "core/HostingService.h"

#include <optional>
#include <functional>
#include <string>
#include <string_view>

namespace tandril {

// The hosted repository behind a worktree's remote, and the branch whose requests are wanted.
struct HostingRemote {
    // Lower-cased host, with ":" and the port when the URL names one and is not "ssh"; the
    // https default port 443 is dropped, as accounts drop it.
    std::string host;
    // The repository's path on the service ("owner/name", "group/sub/name"), no ".git" suffix.
    std::string repository;
    std::string branch;

    // Reads a git remote URL (https, http, ssh, git, or an scp-style "user@host:path"
    // address). A remote that is not a hosted repository, such as a local path, gives none.
    static std::optional<HostingRemote> fromRemoteURL(std::string_view remoteURL, std::string_view branch);

    // The public service whose host this is exactly; none for self-hosted hosts and ports.
    std::optional<HostingService> inferredService() const;

    bool operator==(const HostingRemote&) const = default;
};

} // namespace tandril

template <>
struct std::hash<tandril::HostingRemote> {
    std::size_t operator()(const tandril::HostingRemote& value) const noexcept;
};
