#pragma once

#include "core/HostingService.h"
#include "core/Json.h"
#include "core/Uuid.h"

#include <functional>
#include <string>

namespace tandril {

// How the system authenticates for an account: through the service's own command-line
// program, or with a personal access token kept in the keychain.
enum class HostingAccountMethod { cli, token };

TANDRIL_RAW_ENUM_DECLARE(HostingAccountMethod)

// A connected account on one service. The token is never a field: it lives in the keychain
// under the account's `id`.
struct HostingAccount {
    using Method = HostingAccountMethod;

    Uuid id;
    HostingService service = HostingService::github;
    std::string host;
    std::string username;
    Method method = Method::cli;

    bool operator==(const HostingAccount&) const = default;
};

void fromJson(const Json& json, HostingAccount& value);
Json toJson(const HostingAccount& value);

} // namespace tandril

template <>
struct std::hash<tandril::HostingAccount> {
    std::size_t operator()(const tandril::HostingAccount& value) const noexcept;
};
