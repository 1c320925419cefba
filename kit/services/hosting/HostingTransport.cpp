/*
 * Carries one GET to a hosting service and returns the raw answer. `response` checks the host and
 * then picks a road by the account's method: the service's command-line program, or an HTTPS
 * request with the token. A refusal such as 403 or 404 comes back as a response just like a
 * success; what throws is a request that could not be made or an answer that could not be read.
 * The HTTPS session and the program paths found so far are shared between calls under `mutex_`.
 */
#include "services/hosting/HostingTransport.h"

#include "core/PercentEncoding.h"
#include "core/TerminalSettings.h"
#include "services/ServiceMessages.h"
#include "services/UserShellEnvironment.h"
#include "services/hosting/HostingClient.h"
#include "services/hosting/HostingError.h"
#include "services/hosting/HostingText.h"
#include "services/hosting/HttpsSession.h"
#include "services/tools/ToolDiscoveryService.h"

#include <unistd.h>

#include <algorithm>

namespace tandril {

namespace {

// Fills in only the functions the caller left empty, so each can be replaced on its own and the
// rest of the class calls them without a check.
HostingTransport::Configuration completed(HostingTransport::Configuration configuration)
{
    if (!configuration.resolveProgram) {
        configuration.resolveProgram = [](const std::string& name) {
            return ToolDiscoveryService(TerminalSettings{}, UserShellEnvironment::shared()).resolveCommand(name);
        };
    }
    if (!configuration.programEnvironment) {
        configuration.programEnvironment = [] {
            return UserShellEnvironment::shared().environment(std::nullopt, TerminalSettings{});
        };
    }
    if (!configuration.isExecutable) {
        configuration.isExecutable = [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; };
    }
    return configuration;
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, since an empty text is found at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool isDecimalInteger(std::string_view text)
{
    // One sign is allowed, but at least one digit has to follow it.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The component encoding keeps letters of every script as UTF-8, but a request line carries
// ASCII only: each byte above 0x7F goes out as "%" and two upper-case hexadecimal digits.
std::string percentEncodingNonASCII(std::string_view text)
{
    // The two bytes of "ü" become "%C3%BC". ASCII passes unchanged, "%" included, so what the
    // client already encoded is not encoded twice.
    return percentEncoded(text, [](unsigned char byte) { return byte < 0x80; });
}

std::string trimmedHorizontally(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

HostingTransport::HostingTransport() : HostingTransport(Configuration{}) {}

HostingTransport::HostingTransport(Configuration configuration) : configuration_(completed(std::move(configuration)))
{
}

HostingTransport::~HostingTransport() = default;

HostingResponse HostingTransport::response(const HostingAccount& account, const std::string& endpoint,
                                           const std::optional<std::string>& token, const Headers& headers,
                                           std::stop_token stop)
{
    // Only the check counts; both roads use the stored host as it stands.
    HostingClient::validatedHost(account.host);
    // The token is not handed to this road, because the program signs in with its own.
    if (account.method == HostingAccount::Method::cli) return commandResponse(account, endpoint, headers, stop);
    return restResponse(account, endpoint, token, headers, stop);
}

std::string HostingTransport::apiRoot(const HostingAccount& account)
{
    if (account.service == HostingService::gitlab) return "https://" + account.host + "/api/v4/";
    // The public GitHub host has a separate API root, with or without the default port written
    // out; another GitHub host serves the API under its own name. The roots built here end in "/"
    // because the endpoint is appended directly.
    if (hostWithoutDefaultPort(account.host) == defaultHost(HostingService::github)) {
        return std::string(publicGitHubAPIRoot);
    }
    return "https://" + account.host + "/api/v3/";
}

std::shared_ptr<HttpsSession> HostingTransport::session()
{
    // The lock makes simultaneous first calls share one session. The caller gets a shared pointer
    // and runs its transfer after the lock is released.
    std::lock_guard lock(mutex_);
    if (!session_) {
        // The same cap as the command-line road's output.
        session_ = std::make_shared<HttpsSession>(HttpsSession::Options{
            configuration_.requestTimeout, configuration_.certificateAuthorityFile, responseBodyLimit});
    }
    return session_;
}

HostingResponse HostingTransport::restResponse(const HostingAccount& account, const std::string& endpoint,
                                               const std::optional<std::string>& token, const Headers& headers,
                                               std::stop_token stop)
{
    // An empty token counts as none, and the request ends before a session is made.
    if (!token || token->empty()) throw HostingError::authenticationRequired();
    // Joined as they stand: the client has already encoded every piece of the endpoint, except
    // the non-ASCII letters it keeps.
    std::string url = apiRoot(account) + percentEncodingNonASCII(endpoint);
    if (!HttpsSession::isValidURL(url)) throw HostingError::message(ServiceMessages::hostingUrlInvalid());

    // In the order they are set; a later value of the same field replaces the earlier one.
    HttpsSession::HeaderFields list;
    // Names are compared without regard to case, so "accept" replaces "Accept" instead of being
    // sent beside it.
    auto set = [&list](const std::string& name, const std::string& value) {
        const std::string key = asciiLowercased(name);
        auto same = std::find_if(list.begin(), list.end(), [&](const auto& field) { return asciiLowercased(field.first) == key; });
        if (same != list.end()) {
            *same = {name, value};
        } else {
            list.emplace_back(name, value);
        }
    };
    set("Authorization", "Bearer " + *token);
    set("User-Agent", "Tandril");
    set("Accept", "application/json");
    // The caller's fields come last and so override the three defaults above.
    for (const auto& [name, value] : headers) set(name, value);

    HttpsAnswer answer;
    try {
        answer = session()->get(url, list, stop);
    } catch (const HttpsError& error) {
        // An answer too large to be a hosting service's is not one it meant to give.
        if (error.kind() == HttpsError::Kind::bodyTooLarge) {
            throw HostingError::message(ServiceMessages::hostingResponseInvalid());
        }
        throw;
    }
    // The transfer may succeed and still bring no usable status; only three-digit codes are passed
    // on.
    if (answer.status < 100 || answer.status > 999) {
        throw HostingError::message(ServiceMessages::hostingResponseInvalid());
    }
    return HostingResponse(std::move(answer.body), answer.status, answer.headers);
}

std::string HostingTransport::executable(const std::string& programName)
{
    {
        std::lock_guard lock(mutex_);
        // A remembered path counts only while it is still executable, so a program that was
        // removed or moved is looked up again.
        if (auto it = executables_.find(programName);
            it != executables_.end() && configuration_.isExecutable(it->second)) {
            return it->second;
        }
    }
    std::string path;
    try {
        // Runs without the lock, because `session` needs the same mutex and would have to wait for
        // a slow look-up. Two threads may both search; the later result is kept.
        path = configuration_.resolveProgram(programName);
    } catch (...) {
        // Why the look-up failed does not help the user; what to install does.
        throw HostingError::message(ServiceMessages::hostingCliUnavailable(programName));
    }
    std::lock_guard lock(mutex_);
    // Reached only after a successful look-up, so a failed one is tried again at the next request.
    executables_[programName] = path;
    return path;
}

std::vector<std::string> HostingTransport::commandArguments(const HostingAccount& account,
                                                            const std::string& endpoint, const Headers& headers)
{
    // "--include" makes the program print the status line and header fields ahead of the body, and
    // `parseCommandOutput` depends on them.
    std::vector<std::string> arguments{"api", "--hostname", account.host, "--method", "GET", "--include", endpoint};
    // A std::map iterates in plain byte order of the names.
    for (const auto& [name, value] : headers) {
        arguments.push_back("--header");
        arguments.push_back(name + ": " + value);
    }
    return arguments;
}

ProcessEnvironment HostingTransport::commandEnvironment(ProcessEnvironment environment)
{
    // Nobody can answer a prompt here, so prompts are turned off, and colour codes would get in
    // the way of parsing. These values replace inherited ones.
    environment["GH_PROMPT_DISABLED"] = "1";
    environment["GIT_TERMINAL_PROMPT"] = "0";
    environment["NO_PROMPT"] = "1";
    environment["NO_COLOR"] = "1";
    // Debug output would print request headers, the program's own token among them.
    environment.erase("GH_DEBUG");
    environment.erase("DEBUG");
    return environment;
}

HostingResponse HostingTransport::commandResponse(const HostingAccount& account, const std::string& endpoint,
                                                  const Headers& headers, std::stop_token stop)
{
    const std::string programName(cliName(account.service));
    SubprocessRequest request;
    // Throws when the program cannot be found, before anything is started.
    request.executable = executable(programName);
    request.arguments = commandArguments(account, endpoint, headers);
    request.environment = commandEnvironment(configuration_.programEnvironment());
    request.standardOutput = SubprocessOutput::capture(commandOutputLimit);
    // Only standard output is parsed; the program's messages on standard error are dropped.
    request.standardError = SubprocessOutput::discard();

    SubprocessResult result;
    try {
        result = Subprocess::run(request, stop);
    } catch (const SubprocessError& error) {
        // A stop becomes the hosting layer's own cancellation, as on the cache's road; other
        // process errors pass unchanged.
        if (error.kind() == SubprocessError::Kind::cancelled) throw HostingCancelled();
        throw;
    }
    // Catches a stop that arrived just as the program ended, before its output is used.
    if (stop.stop_requested()) throw HostingCancelled();
    // The exit status says nothing the printed status line does not say better.
    if (auto response = parseCommandOutput(result.standardOutput)) return *response;
    throw HostingError::message(ServiceMessages::hostingCliRequestFailed(std::string(displayName(account.service))));
}

std::optional<HostingResponse> HostingTransport::parseCommandOutput(std::string_view output)
{
    // With line ends folded to "\n", one search finds the empty line whichever style the program
    // printed. The folding covers the body as well.
    std::string text = replacingAll(std::string(output), "\r\n", "\n");
    // The first empty line ends the head; later ones belong to the body.
    auto blank = text.find("\n\n");
    if (blank == std::string::npos) return std::nullopt;
    // `head`, and later `lines` and `words`, point into `text`, which must therefore stay
    // unchanged until the end.
    std::string_view head(text.data(), blank);
    std::string body = text.substr(blank + 2);

    std::vector<std::string_view> lines;
    // The last line sets `end` to the size and `start` one past it, which ends the loop. An empty
    // head yields no lines and is rejected below.
    for (std::size_t start = 0; start <= head.size();) {
        auto end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        if (end > start) lines.push_back(head.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines.front().rfind("HTTP/", 0) != 0) return std::nullopt;

    std::vector<std::string_view> words;
    std::string_view statusLine = lines.front();
    // Runs of spaces produce no empty words: "HTTP/2.0 200 OK" gives three, and the second is the
    // status.
    for (std::size_t start = 0; start < statusLine.size();) {
        auto end = statusLine.find(' ', start);
        if (end == std::string_view::npos) end = statusLine.size();
        if (end > start) words.push_back(statusLine.substr(start, end - start));
        start = end + 1;
    }
    // At most nine characters keep `stoi` inside the range of a 32-bit int: 999999999 is below
    // 2147483647.
    if (words.size() < 2 || !isDecimalInteger(words[1]) || words[1].size() > 9) return std::nullopt;
    int status = std::stoi(std::string(words[1]));

    HostingResponse::Headers fields;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        auto colon = lines[index].find(':');
        if (colon == std::string_view::npos) continue;
        // Splitting at the first colon keeps a value such as "08:49:37" whole. When a name occurs
        // twice, the later line wins.
        fields[std::string(lines[index].substr(0, colon))] = trimmedHorizontally(lines[index].substr(colon + 1));
    }
    return HostingResponse(std::move(body), status, fields);
}

} // namespace tandril
