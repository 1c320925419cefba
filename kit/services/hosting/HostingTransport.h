#pragma once

// Exactly one GET of a hosting service's API resource for one account, answered raw. Token
// accounts go over the REST interface with the token as bearer credential; command-line
// accounts go through the service's own program ("gh api", "glab api"), which signs in by
// itself and never sees a token. Nothing is interpreted, cached, retried or logged here.

#include "core/HostingAccount.h"
#include "platform/Subprocess.h"
#include "services/hosting/HostingResponse.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

class HttpsSession;

class HostingTransport {
public:
    using Headers = std::map<std::string, std::string>;
    // The shape the response cache calls: (account, endpoint, token, extra headers, stop).
    using Function = std::function<HostingResponse(const HostingAccount&, const std::string&,
                                                   const std::optional<std::string>&, const Headers&,
                                                   std::stop_token)>;

    struct Configuration {
        // The absolute path of "gh" or "glab"; throws when it cannot be found. Default: the
        // search path of the login shell under the default terminal settings.
        std::function<std::string(const std::string& programName)> resolveProgram;
        // The login-shell environment of the default terminal settings (the program's base).
        std::function<ProcessEnvironment()> programEnvironment;
        // Whether a stored program path is still there to run.
        std::function<bool(const std::string& path)> isExecutable;
        // The REST road's per-request time limit.
        std::chrono::milliseconds requestTimeout{30000};
        // Tests only: the certificate authorities the REST road trusts instead of the system's.
        std::optional<std::string> certificateAuthorityFile;
    };

    static constexpr std::string_view publicGitHubAPIRoot = "https://api.github.com/";
    static constexpr std::size_t commandOutputLimit = 8388608;
    // The REST road's body cap, on the wire and once decompressed; larger answers are invalid.
    static constexpr std::size_t responseBodyLimit = commandOutputLimit;

    HostingTransport();
    explicit HostingTransport(Configuration configuration);
    ~HostingTransport();
    HostingTransport(const HostingTransport&) = delete;
    HostingTransport& operator=(const HostingTransport&) = delete;

    // Throws HostingError for what the hosting code detects (an oversized body among it),
    // HttpsError and SubprocessError unchanged, and HostingCancelled when `stop` ends the call.
    HostingResponse response(const HostingAccount& account, const std::string& endpoint,
                             const std::optional<std::string>& token, const Headers& headers,
                             std::stop_token stop = {});

    // "https://host/api/v4/" for GitLab, the public REST endpoint for github.com, and
    // "https://host/api/v3/" for a GitHub server of one's own.
    static std::string apiRoot(const HostingAccount& account);
    // The program's arguments after its path: "api --hostname HOST --method GET --include
    // ENDPOINT", then "--header" "Name: value" for each extra header in name order.
    static std::vector<std::string> commandArguments(const HostingAccount& account, const std::string& endpoint,
                                                     const Headers& headers);
    // The program environment: the base with prompts and colour off and debug output removed.
    static ProcessEnvironment commandEnvironment(ProcessEnvironment base);
    // Reads "gh api --include" output: the first head (status line and fields) and the body
    // after the first blank line. None when there is no readable head.
    static std::optional<HostingResponse> parseCommandOutput(std::string_view output);

private:
    HostingResponse restResponse(const HostingAccount& account, const std::string& endpoint,
                                 const std::optional<std::string>& token, const Headers& headers,
                                 std::stop_token stop);
    HostingResponse commandResponse(const HostingAccount& account, const std::string& endpoint,
                                    const Headers& headers, std::stop_token stop);
    std::string executable(const std::string& programName);
    std::shared_ptr<HttpsSession> session();

    Configuration configuration_;
    std::mutex mutex_;
    std::map<std::string, std::string> executables_;
    std::shared_ptr<HttpsSession> session_;
};

} // namespace tandril
