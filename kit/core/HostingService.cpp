/*
 * Maps each hosting service to its fixed names and titles, and compares host texts once the
 * default https port is dropped. The raw names listed for the macro are the ones used in JSON.
 */
#include "core/HostingService.h"

#include "core/Localized.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(HostingService, {HostingService::github, "github"}, {HostingService::gitlab, "gitlab"})

std::string_view displayName(HostingService service)
{
    switch (service) {
    case HostingService::github: return "GitHub";
    case HostingService::gitlab: return "GitLab";
    }
    return {};
}

std::string_view cliName(HostingService service)
{
    switch (service) {
    case HostingService::github: return "gh";
    case HostingService::gitlab: return "glab";
    }
    return {};
}

std::string_view defaultHost(HostingService service)
{
    switch (service) {
    case HostingService::github: return "github.com";
    case HostingService::gitlab: return "gitlab.com";
    }
    return {};
}

std::string requestListTitle(HostingService service)
{
    switch (service) {
    case HostingService::github: return coreText("hostingPullRequestsTitle");
    case HostingService::gitlab: return coreText("hostingMergeRequestsTitle");
    }
    return {};
}

std::string hostWithoutDefaultPort(std::string_view host)
{
    // The size test keeps a bare ":443" whole. "host:443" becomes "host", while "host:8443" stays,
    // as the colon is part of the match.
    if (host.size() > 4 && host.ends_with(":443")) host.remove_suffix(4);
    return std::string(host);
}

bool isSameHost(std::string_view a, std::string_view b)
{
    return hostWithoutDefaultPort(a) == hostWithoutDefaultPort(b);
}

bool accountServesRemoteHost(std::string_view accountHost, std::string_view remoteHost)
{
    // Only the account's side is stripped, so a remote read as "host:443" matches neither "host"
    // nor "host:443".
    return hostWithoutDefaultPort(accountHost) == remoteHost;
}

} // namespace tandril
