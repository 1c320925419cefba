#pragma once

#include "core/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tandril {

// A hosting service whose pull or merge requests the system reads.
enum class HostingService { github, gitlab };

TANDRIL_RAW_ENUM_DECLARE(HostingService)

inline constexpr std::array<HostingService, 2> allHostingServices{HostingService::github, HostingService::gitlab};

std::string_view displayName(HostingService service);
// The command-line program that the "cli" sign-in method runs.
std::string_view cliName(HostingService service);
// The host of the public service; a new account starts with it.
std::string_view defaultHost(HostingService service);
// "Pull Requests" or "Merge Requests", localized.
std::string requestListTitle(HostingService service);

// A host as the services' APIs are reached (always over https): ":443", the default port,
// names the same place as no port, so it is dropped. Anything else is kept as it stands.
std::string hostWithoutDefaultPort(std::string_view host);
// Whether two accounts' hosts are the same host: equal text once the default port is dropped
// from both; letter case counts.
bool isSameHost(std::string_view a, std::string_view b);
// Whether an account's host serves a remote's host as read from its URL. Only an https URL's
// ":443" was dropped from the remote; on any other scheme 443 is a port of its own.
bool accountServesRemoteHost(std::string_view accountHost, std::string_view remoteHost);

} // namespace tandril
