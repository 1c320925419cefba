/*
 * Asks GitHub or GitLab for pull requests, account names and commit ancestry, and returns the
 * answers in one form for both services. Each public call builds an endpoint from percent-encoded
 * parts, fetch sends it through the shared response cache while a timer limits the wait, and the
 * fromJson overloads decode the body into service-specific records. For request lists,
 * fetchAllPages repeats this page by page, mapped converts the records, and validatedRequests
 * drops links that do not lead to the account's host. The client's own state is the cache pointer
 * and the time limit; the timer and stop handling are created anew for each fetch.
 */
#include "services/hosting/HostingClient.h"

#include "core/Json.h"
#include "core/UnicodeText.h"
#include "services/ServiceMessages.h"
#include "services/hosting/HostingDates.h"
#include "services/hosting/HostingError.h"
#include "services/hosting/HostingText.h"
#include "services/hosting/HttpsSession.h"

#include <unicode/umachine.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace tandril {

namespace {

// --- Answers of the services, decoded with the keys exactly as the services write them. ---

// A URL field must at least be something a URL parser would take.
struct URLText {
    std::string text;
};

void fromJson(const Json& json, URLText& value)
{
    std::string text = decodeJson<std::string>(json);
    // Taking the characters as unsigned matters: as negative values, bytes of non-ASCII text would
    // fall under the 0x20 test and be refused.
    bool usable = !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
               c == '{' || c == '|' || c == '}';
    });
    if (!usable) json::dataCorrupted("Invalid URL string.");
    value.text = std::move(text);
}

// The parent is present when the repository is a fork, and gitHubPullRequests then searches it as
// well.
struct GitHubRepository {
    std::string fullName;
    std::optional<std::string> parentFullName;
};

struct GitHubRepositoryParent {
    std::string fullName;
};

void fromJson(const Json& json, GitHubRepositoryParent& value)
{
    value.fullName = requiredKey<std::string>(json, "full_name");
}

void fromJson(const Json& json, GitHubRepository& value)
{
    value.fullName = requiredKey<std::string>(json, "full_name");
    if (auto parent = optionalKey<GitHubRepositoryParent>(json, "parent")) value.parentFullName = parent->fullName;
}

// One side of a pull request. GitHub sends a null repo when the source repository has been
// deleted, so it must stay optional.
struct GitHubRef {
    std::string ref;
    std::optional<std::string> sha;
    std::optional<GitHubRepository> repo;
};

void fromJson(const Json& json, GitHubRef& value)
{
    value.ref = requiredKey<std::string>(json, "ref");
    value.sha = optionalKey<std::string>(json, "sha");
    value.repo = optionalKey<GitHubRepository>(json, "repo");
}

struct GitHubPull {
    std::int64_t number = 0;
    std::string title;
    URLText htmlURL;
    std::optional<bool> draft;
    std::optional<std::string> state;
    std::optional<std::string> mergedAt;
    std::optional<std::string> closedAt;
    GitHubRef head;
    GitHubRef base;
};

void fromJson(const Json& json, GitHubPull& value)
{
    value.number = requiredKey<std::int64_t>(json, "number");
    value.title = requiredKey<std::string>(json, "title");
    value.htmlURL = requiredKey<URLText>(json, "html_url");
    value.draft = optionalKey<bool>(json, "draft");
    value.state = optionalKey<std::string>(json, "state");
    value.mergedAt = optionalKey<std::string>(json, "merged_at");
    value.closedAt = optionalKey<std::string>(json, "closed_at");
    value.head = requiredKey<GitHubRef>(json, "head");
    value.base = requiredKey<GitHubRef>(json, "base");
}

struct GitLabProjectParent {
    std::int64_t id = 0;
};

void fromJson(const Json& json, GitLabProjectParent& value)
{
    value.id = requiredKey<std::int64_t>(json, "id");
}

// GitLab requests are matched by numeric project id, so no names are decoded here.
struct GitLabProject {
    std::int64_t id = 0;
    std::optional<GitLabProjectParent> forkedFromProject;
};

void fromJson(const Json& json, GitLabProject& value)
{
    value.id = requiredKey<std::int64_t>(json, "id");
    value.forkedFromProject = optionalKey<GitLabProjectParent>(json, "forked_from_project");
}

// iid is the number within the project that users see, not GitLab's global id. work_in_progress is
// the older name for draft, and mapped falls back to it.
struct GitLabPull {
    std::int64_t iid = 0;
    std::string title;
    URLText webURL;
    std::optional<bool> draft;
    std::optional<bool> workInProgress;
    std::optional<std::string> state;
    std::optional<std::string> sha;
    std::optional<std::string> mergedAt;
    std::optional<std::string> closedAt;
    std::optional<std::int64_t> sourceProjectID;
    std::string sourceBranch;
    std::string targetBranch;
};

void fromJson(const Json& json, GitLabPull& value)
{
    value.iid = requiredKey<std::int64_t>(json, "iid");
    value.title = requiredKey<std::string>(json, "title");
    value.webURL = requiredKey<URLText>(json, "web_url");
    value.draft = optionalKey<bool>(json, "draft");
    value.workInProgress = optionalKey<bool>(json, "work_in_progress");
    value.state = optionalKey<std::string>(json, "state");
    value.sha = optionalKey<std::string>(json, "sha");
    value.mergedAt = optionalKey<std::string>(json, "merged_at");
    value.closedAt = optionalKey<std::string>(json, "closed_at");
    value.sourceProjectID = optionalKey<std::int64_t>(json, "source_project_id");
    value.sourceBranch = requiredKey<std::string>(json, "source_branch");
    value.targetBranch = requiredKey<std::string>(json, "target_branch");
}

// GitHub names the account in login and GitLab in username, so one record serves both and
// accountName takes whichever is there.
struct User {
    std::optional<std::string> login;
    std::optional<std::string> username;
};

void fromJson(const Json& json, User& value)
{
    value.login = optionalKey<std::string>(json, "login");
    value.username = optionalKey<std::string>(json, "username");
}

// Holds GitHub's compare answer, with the nested merge base commit flattened to its hash for
// isAncestor.
struct Comparison {
    std::string status;
    std::string mergeBaseSHA;
};

struct ComparisonCommit {
    std::string sha;
};

void fromJson(const Json& json, ComparisonCommit& value)
{
    value.sha = requiredKey<std::string>(json, "sha");
}

void fromJson(const Json& json, Comparison& value)
{
    value.status = requiredKey<std::string>(json, "status");
    value.mergeBaseSHA = requiredKey<ComparisonCommit>(json, "merge_base_commit").sha;
}

struct Commit {
    std::string id;
};

void fromJson(const Json& json, Commit& value)
{
    value.id = requiredKey<std::string>(json, "id");
}

// --- Text helpers. ---

// Calls `visit(scalar, bytes)` for each scalar; a malformed subpart comes without a scalar.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit)
{
    // The offset moves only by step.length, so the loop ends only if each step covers at least one
    // byte.
    for (std::size_t offset = 0; offset < text.size();) {
        Utf8Step step = nextUtf8Step(text, offset);
        visit(step.scalar, text.substr(offset, step.length));
        offset += step.length;
    }
}

// Malformed bytes carry no scalar and do not count as whitespace. The visitor cannot stop the
// walk, so a hit is remembered to the end.
bool containsWhitespace(std::string_view text)
{
    bool found = false;
    forEachScalar(text, [&found](std::optional<char32_t> scalar, std::string_view) {
        found = found || (scalar && isWhitespaceOrNewline(*scalar));
    });
    return found;
}

// With keepEmpty, "a//b" gives "a", "" and "b"; without it, "a" and "b". Empty text gives one
// empty piece or no pieces at all.
std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

bool isOwnerSlashName(const std::string& name)
{
    // Empty pieces are kept so that "/name", "owner/" and "a//b" fail instead of shrinking to
    // something that looks valid.
    auto pieces = split(name, '/', true);
    return pieces.size() == 2 && std::all_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
               return !piece.empty() && !containsWhitespace(piece);
           });
}

std::optional<Date> serviceDate(const std::optional<std::string>& text)
{
    return text ? parseServiceDate(*text) : std::nullopt;
}

HostedPullRequest mapped(const GitHubPull& pull)
{
    HostedPullRequestState state = HostedPullRequestState::open;
    // The merge date is tested first because GitHub reports a merged pull request as "closed" too.
    // A missing state counts as open.
    if (pull.mergedAt) {
        state = HostedPullRequestState::merged;
    } else if (pull.state == "closed") {
        state = HostedPullRequestState::closed;
    }
    return HostedPullRequest{pull.number,      pull.title,           pull.htmlURL.text,
                             pull.draft.value_or(false), pull.base.ref, state,
                             pull.head.sha,    serviceDate(pull.mergedAt), serviceDate(pull.closedAt)};
}

// GitLab has a "merged" state of its own, so the dates do not decide here. States other than
// "merged" and "closed" count as open.
HostedPullRequest mapped(const GitLabPull& pull)
{
    HostedPullRequestState state = HostedPullRequestState::open;
    if (pull.state == "merged") {
        state = HostedPullRequestState::merged;
    } else if (pull.state == "closed") {
        state = HostedPullRequestState::closed;
    }
    // A draft value that is present wins even when false; work_in_progress is used only when draft
    // is absent.
    bool draft = pull.draft ? *pull.draft : pull.workInProgress.value_or(false);
    return HostedPullRequest{pull.iid,  pull.title,          pull.webURL.text,
                             draft,     pull.targetBranch,   state,
                             pull.sha,  serviceDate(pull.mergedAt), serviceDate(pull.closedAt)};
}

// The authority of "https://" + text split the way URL components split it. None when the
// text has a path, query or fragment, user information, or no usable host or port.
std::optional<std::string> bareAuthority(std::string_view text)
{
    // The text must already be in lower case, since the character sets below contain no capitals
    // and would refuse them.
    if (text.empty() || text.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
    std::string_view host = text;
    std::optional<std::string_view> port;
    // A bracketed IPv6 host contains colons itself, so only a colon right after the bracket starts
    // a port: "[a::b]:80" splits into "[a::b]" and "80".
    if (host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return std::nullopt;
            port = host.substr(close + 2);
        }
        host = host.substr(0, close + 1);
        if (host.size() <= 2 || host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdef:.") !=
                                    std::string_view::npos) {
            return std::nullopt;
        }
    } else {
        // Splitting at the last colon leaves any earlier one in the host, where it is not allowed,
        // so "a:b:80" is refused.
        if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        // Unreserved, sub-delimiters and percent escapes: what a URL host may hold.
        static constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=%";
        if (host.empty() || host.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
    }
    // The order of these tests protects stoi: it sees one to five digits, at most 99999, so it can
    // neither throw nor overflow before the range check. An empty port, as in "host:", is refused.
    if (port && (port->empty() || port->size() > 5 ||
                 port->find_first_not_of("0123456789") != std::string_view::npos || std::stoi(std::string(*port)) > 65535)) {
        return std::nullopt;
    }
    return std::string(text);
}

// Rethrows only to learn the exception's type; nothing escapes. The pointer must not be null,
// which holds for current_exception inside a catch block.
bool transferTimedOut(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpsError& error) {
        return error.kind() == HttpsError::Kind::timedOut;
    } catch (...) {
        return false;
    }
}

} // namespace

HostingClient::HostingClient() : HostingClient(HostingTransport::Configuration{}) {}

HostingClient::HostingClient(HostingTransport::Configuration configuration)
    : requestTimeLimit_(configuration.requestTimeout)
{
    auto transport = std::make_shared<HostingTransport>(std::move(configuration));
    responses_ = std::make_shared<HostingResponseCache>(
        [transport](const HostingAccount& account, const std::string& endpoint, const std::optional<std::string>& token,
                    const HostingTransport::Headers& headers, std::stop_token stop) {
            return transport->response(account, endpoint, token, headers, stop);
        },
        [] { return Date(std::chrono::system_clock::now()); });
}

// Takes a ready cache, so the source of responses and the clock are whatever that cache was built
// with; the limit here governs only the timer in fetch.
HostingClient::HostingClient(std::shared_ptr<HostingResponseCache> responses, std::chrono::milliseconds requestTimeLimit)
    : responses_(std::move(responses)), requestTimeLimit_(requestTimeLimit)
{
}

// Lowercasing comes before the check because bareAuthority accepts no capitals. A leading dash is
// refused separately, since bareAuthority would let it pass. The port may stay in the result, so
// the value is a host with an optional port.
std::string HostingClient::validatedHost(std::string_view text)
{
    std::string host = asciiLowercased(trimmingWhitespaceAndNewlines(text));
    if (host.empty() || host.front() == '-' || containsWhitespace(host) || !bareAuthority(host)) {
        throw HostingError::message(ServiceMessages::hostingHostnameInvalid());
    }
    return hostWithoutDefaultPort(host);
}

// Keeps Unicode letters, marks and numbers as they are and escapes all other bytes, including
// dashes, dots and slashes: "a/b-1" becomes "a%2Fb%2D1". Malformed bytes have no scalar and are
// escaped one by one.
std::string HostingClient::componentEncoded(std::string_view text)
{
    std::string encoded;
    forEachScalar(text, [&encoded](std::optional<char32_t> scalar, std::string_view bytes) {
        if (scalar && isLetterMarkOrNumber(*scalar)) {
            encoded += bytes;
            return;
        }
        for (unsigned char byte : bytes) {
            // Room for the percent sign, two hex digits and the closing null.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    });
    return encoded;
}

// Encodes piece by piece so that the slashes remain path separators, and drops empty pieces:
// "/a//b" becomes "a/b". GitLab lookups use componentEncoded on the whole name instead.
std::string HostingClient::encodedRepositoryPath(std::string_view path)
{
    std::string encoded;
    for (const auto& piece : split(path, '/', false)) {
        if (!encoded.empty()) encoded += '/';
        encoded += componentEncoded(piece);
    }
    return encoded;
}

// Keeps requests whose link is https on the account's host, and of those with equal links only the
// first, in their incoming order. Others are dropped silently rather than failing the list.
std::vector<HostedPullRequest> HostingClient::validatedRequests(std::vector<HostedPullRequest> requests,
                                                                const std::string& accountHost)
{
    std::vector<HostedPullRequest> kept;
    std::set<std::string> seen;
    // Only the default port is evened out here, not the case, so accountHost must arrive in lower
    // case, as validatedHost returns it.
    const std::string expectedHost = hostWithoutDefaultPort(accountHost);
    for (auto& request : requests) {
        constexpr std::string_view scheme = "https://";
        const std::string& url = request.url;
        if (url.rfind(scheme, 0) != 0) continue;
        std::string_view rest = std::string_view(url).substr(scheme.size());
        // The authority ends at the first "/", "?" or "#"; without any of them, the whole rest is
        // taken.
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (authority.find('@') != std::string_view::npos) continue;
        auto checked = bareAuthority(asciiLowercased(std::string(authority)));
        if (!checked || hostWithoutDefaultPort(*checked) != expectedHost) continue;
        // The set stores its own copy of the link, which must happen before the move below,
        // because url refers into request.
        if (!seen.insert(url).second) continue;
        kept.push_back(std::move(request));
    }
    return kept;
}

// The request runs on the calling thread and the timer on a second one. Once the timer has
// started, each way out must go through endRace, since destroying a thread that was not joined
// ends the program. A maxAge of 0 is what the lists and the account name pass, while repository
// lookups and comparisons pass lookupMaxAge.
std::string HostingClient::fetch(const HostingAccount& account, const std::string& endpoint,
                                 const std::optional<std::string>& token, double maxAge, std::stop_token stop) const
{
    if (stop.stop_requested()) throw HostingCancelled();
    // The request races a timer; whichever ends first decides and the other is stopped.
    struct Race {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool timedOut = false;
    } race;
    // The timer stops this source and not the caller's, so the catch block can tell a timeout from
    // a cancellation.
    std::stop_source requestStop;
    std::stop_callback followCaller(stop, [&requestStop] { requestStop.request_stop(); });
    std::thread timer([&race, &requestStop, limit = requestTimeLimit_] {
        std::unique_lock lock(race.mutex);
        // The predicate ignores spurious wakeups and returns at once if the request ended before
        // the wait began; false means the limit passed with the request still running.
        if (!race.finished.wait_for(lock, limit, [&race] { return race.done; })) {
            race.timedOut = true;
            requestStop.request_stop();
        }
    });
    // Setting done under the lock keeps the notice from slipping between the timer's check and its
    // wait. The lock is released before the join, because the timer needs it to wake up. After the
    // join, race.timedOut can be read without the lock.
    auto endRace = [&] {
        {
            std::lock_guard lock(race.mutex);
            race.done = true;
        }
        race.finished.notify_all();
        timer.join();
    };
    try {
        std::string body = responses_->request(account, endpoint, token, maxAge, requestStop.get_token());
        // A body that has arrived is returned even if the timer fired at the same moment.
        endRace();
        return body;
    } catch (...) {
        endRace();
        // The transfer's own limit may strike a moment before the timer: a timeout either way.
        if (!stop.stop_requested() && (race.timedOut || transferTimedOut(std::current_exception()))) {
            throw HostingError::message(ServiceMessages::hostingRequestTimedOut());
        }
        throw;
    }
}

// The endpoint must already contain a "?", since the paging parameters are added with "&". A page
// shorter than pageSize ends the loop, so a list that fills its last page exactly costs one more
// request. A full page at maximumPages throws instead of returning a cut list: with 100 per page
// and 3 pages, 299 records pass and 300 do not.
template <class Record>
std::vector<Record> HostingClient::fetchAllPages(const HostingAccount& account, const std::string& endpoint,
                                                 const std::optional<std::string>& token, std::stop_token stop) const
{
    std::vector<Record> records;
    for (int page = 1;; ++page) {
        std::string body = fetch(account,
                                 endpoint + "&per_page=" + std::to_string(pageSize) + "&page=" + std::to_string(page),
                                 token, 0, stop);
        auto pageRecords = decodeJsonText<std::vector<Record>>(body);
        const auto count = pageRecords.size();
        records.insert(records.end(), std::make_move_iterator(pageRecords.begin()),
                       std::make_move_iterator(pageRecords.end()));
        if (count < static_cast<std::size_t>(pageSize)) return records;
        if (page == maximumPages) throw HostingError::message(ServiceMessages::hostingRequestLimitExceeded());
    }
}

// An empty login is an error even when username is filled, because the fallback applies only when
// login is absent.
std::string HostingClient::accountName(const HostingAccount& account, const std::optional<std::string>& token,
                                       std::stop_token stop) const
{
    auto user = decodeJsonText<User>(fetch(account, "user", token, 0, stop));
    auto name = user.login ? user.login : user.username;
    if (!name || name->empty()) throw HostingError::message(ServiceMessages::hostingAccountNameMissing());
    return *name;
}

std::vector<HostedPullRequest> HostingClient::pullRequests(const HostingRemote& remote, const HostingAccount& account,
                                                           const std::optional<std::string>& token,
                                                           std::stop_token stop) const
{
    // Checked before anything is sent, so the account and its token are not used to ask about a
    // repository on another host.
    if (!accountServesRemoteHost(account.host, remote.host)) {
        throw HostingError::message(ServiceMessages::hostingAccountHostMismatch());
    }
    auto requests = account.service == HostingService::github ? gitHubPullRequests(remote, account, token, stop)
                                                              : gitLabMergeRequests(remote, account, token, stop);
    return validatedRequests(std::move(requests), account.host);
}

// A pull request opened from a fork is listed under the parent, so both are searched. For fork
// "me/kit" with parent "org/kit" and branch "fix", both lists are asked for head "me:fix", sent as
// "me%3Afix".
std::vector<HostedPullRequest> HostingClient::gitHubPullRequests(const HostingRemote& remote,
                                                                 const HostingAccount& account,
                                                                 const std::optional<std::string>& token,
                                                                 std::stop_token stop) const
{
    auto repository = decodeJsonText<GitHubRepository>(
        fetch(account, "repos/" + encodedRepositoryPath(remote.repository), token, lookupMaxAge, stop));
    std::vector<std::string> candidates{repository.fullName};
    if (repository.parentFullName) candidates.push_back(*repository.parentFullName);

    auto ownerPieces = split(repository.fullName, '/', false);
    // The names come from the service and go into further endpoints, so each must be exactly
    // owner/name. The check also makes front() below valid.
    if (ownerPieces.empty() || !std::all_of(candidates.begin(), candidates.end(), isOwnerSlashName)) {
        throw HostingError::message(ServiceMessages::hostingRepositoryNameInvalid());
    }
    const std::string& owner = ownerPieces.front();
    // GitHub names ignore case, so repositories are compared in lower case; branch names are
    // compared exactly.
    const std::string ownName = asciiLowercased(repository.fullName);

    std::vector<HostedPullRequest> result;
    // Ordered by name alone, so whether the fork or its parent comes first never depends on
    // which one the remote points at. The head filter always names the fork's owner: only
    // requests opened from this repository's branch are wanted.
    for (const auto& candidate : std::set<std::string>(candidates.begin(), candidates.end())) {
        auto pulls = fetchAllPages<GitHubPull>(account,
                                               "repos/" + encodedRepositoryPath(candidate) + "/pulls?state=all&head=" +
                                                   componentEncoded(owner + ":" + remote.branch),
                                               token, stop);
        for (const auto& pull : pulls) {
            // The head filter names only the owner and branch, so another repository of the same
            // owner could match too. Pulls whose source repository is gone cannot be matched and
            // are skipped.
            if (!pull.head.repo || asciiLowercased(pull.head.repo->fullName) != ownName ||
                pull.head.ref != remote.branch) {
                continue;
            }
            result.push_back(mapped(pull));
        }
    }
    return result;
}

std::vector<HostedPullRequest> HostingClient::gitLabMergeRequests(const HostingRemote& remote,
                                                                  const HostingAccount& account,
                                                                  const std::optional<std::string>& token,
                                                                  std::stop_token stop) const
{
    auto project = decodeJsonText<GitLabProject>(
        fetch(account, "projects/" + componentEncoded(remote.repository), token, lookupMaxAge, stop));
    // The set visits the projects by ascending id, whichever of the two the remote points at.
    std::set<std::int64_t> projectIDs{project.id};
    if (project.forkedFromProject) projectIDs.insert(project.forkedFromProject->id);

    std::vector<HostedPullRequest> result;
    for (auto projectID : projectIDs) {
        auto pulls = fetchAllPages<GitLabPull>(account,
                                               "projects/" + std::to_string(projectID) +
                                                   "/merge_requests?state=all&scope=all&source_branch=" +
                                                   componentEncoded(remote.branch),
                                               token, stop);
        for (const auto& pull : pulls) {
            // A merge request in the parent may come from another fork's branch of the same name,
            // so the source project must be this one. A missing source id never equals project.id
            // and is skipped too.
            if (pull.sourceProjectID != project.id || pull.sourceBranch != remote.branch) continue;
            result.push_back(mapped(pull));
        }
    }
    return result;
}

// True when the merge base of the two commits is the ancestor itself, so a commit counts as its
// own ancestor. The hashes are compared as text, so ancestor must be the full hash in the form the
// service writes; a shortened one gives false.
bool HostingClient::isAncestor(const std::string& ancestor, const std::string& descendant,
                               const HostingRemote& remote, const HostingAccount& account,
                               const std::optional<std::string>& token, std::stop_token stop) const
{
    if (!accountServesRemoteHost(account.host, remote.host)) {
        throw HostingError::message(ServiceMessages::hostingAccountHostMismatch());
    }
    // An unknown hash gives a plain "no" without a request.
    if (ancestor.empty() || descendant.empty()) return false;
    if (account.service == HostingService::github) {
        auto comparison = decodeJsonText<Comparison>(
            fetch(account,
                  "repos/" + encodedRepositoryPath(remote.repository) + "/compare/" + componentEncoded(ancestor) +
                      "..." + componentEncoded(descendant) + "?per_page=1",
                  token, lookupMaxAge, stop));
        // "ahead" means that descendant has everything in ancestor plus more, and "identical" that
        // they are the same commit; "behind" and "diverged" give false.
        return (comparison.status == "ahead" || comparison.status == "identical") &&
               comparison.mergeBaseSHA == ancestor;
    }
    // The escaped key is "refs[]", given once for each commit. In a history A, B, C, the merge
    // base of A and C is A, so A is an ancestor of C; asked the other way round, the answer is
    // still A, which is not C.
    auto commit = decodeJsonText<Commit>(fetch(account,
                                               "projects/" + componentEncoded(remote.repository) +
                                                   "/repository/merge_base?refs%5B%5D=" + componentEncoded(ancestor) +
                                                   "&refs%5B%5D=" + componentEncoded(descendant),
                                               token, lookupMaxAge, stop));
    return commit.id == ancestor;
}

} // namespace tandril
