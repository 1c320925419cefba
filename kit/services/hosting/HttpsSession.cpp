/*
 * Performs one https GET at a time per calling thread and returns status, header fields and body,
 * or throws. A call to get checks the URL and the stop token, sets up a fresh easy handle tied to
 * the session's share handle, and blocks in curl_easy_perform. Meanwhile libcurl calls writeBody,
 * writeHeader and progress, which all work on one Transfer on the caller's stack. These callbacks
 * can only end a transfer through their return value, so they leave the reason in that Transfer,
 * and get turns it into the matching exception afterwards.
 */
#include "services/hosting/HttpsSession.h"

#include "services/hosting/HostingError.h"

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace tandril {

namespace {

// Both the constructor and the static isValidURL come through here, so libcurl is set up whichever
// is used first, and call_once makes concurrent first callers wait until that is done.
void initializeLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips blanks and line ends from both ends: the text " text/html\r\n" becomes "text/html", and a
// text of nothing but blanks becomes empty.
std::string trimmedField(std::string text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    return text.substr(start);
}

// State of one request, shared by the three callbacks. It must stay in place until
// curl_easy_perform returns, because libcurl holds plain pointers to it.
struct Transfer {
    std::string body;
    std::map<std::string, std::string> headers;
    std::stop_token stop;
    std::size_t maximumBodyBytes = 0;
    bool bodyTooLarge = false;
};

// Receives the body as decoded: a small compressed answer may expand without bound, so the
// cap is checked here before anything is kept.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    // The body never grows past the cap, so this subtraction cannot wrap. With a cap of 8388608
    // and 8388600 bytes kept, a chunk of 8 still fits and a chunk of 9 is refused whole.
    if (length > transfer->maximumBodyBytes - transfer->body.size()) {
        transfer->bodyTooLarge = true;
        return 0; // ends the transfer with a write error
    }
    transfer->body.append(data, length);
    return length;
}

std::size_t writeHeader(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    // libcurl passes one header line per call, without a terminating zero, so the length has to be
    // given explicitly.
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim 1xx answer): only the final head counts.
        transfer->headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
        transfer->headers[line.substr(0, colon)] = trimmedField(line.substr(colon + 1));
    }
    // Lines without a usable name, such as the blank line that ends the head, are skipped but
    // still reported as consumed; any other count would abort the transfer.
    return size * count;
}

// `received` counts the body bytes as they came over the wire, before decoding: a stream that
// decodes to little or nothing is still stopped at the cap.
int progress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(context);
    // The test for a positive count comes first so that the cast to unsigned cannot turn a
    // negative number into a huge one.
    if (received > 0 && static_cast<std::uint64_t>(received) > transfer->maximumBodyBytes) {
        transfer->bodyTooLarge = true;
        return 1;
    }
    // A nonzero result makes libcurl abort, which is how a stop request ends a transfer even while
    // no data arrives.
    return transfer->stop.stop_requested() ? 1 : 0;
}

} // namespace

HttpsError::HttpsError(Kind kind, int curlCode, const std::string& detail)
    : std::runtime_error(detail), kind_(kind), curlCode_(curlCode)
{
}

// Owns the libcurl share handle and the mutexes its callbacks use. The handle keeps a pointer to
// this object, so the object must not move; the session therefore holds it through a unique_ptr.
struct HttpsSession::Share {
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's own enum value, so that work on
    // DNS entries does not block work on TLS sessions.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share()
    {
        handle = curl_share_init();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Share() { curl_share_cleanup(handle); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context)
    {
        static_cast<Share*>(context)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* context)
    {
        static_cast<Share*>(context)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

HttpsSession::HttpsSession(Options options) : options_(std::move(options))
{
    initializeLibraryOnce();
    // Must follow the library initialization, because the Share constructor already calls into
    // libcurl.
    share_ = std::make_unique<Share>();
}

// Defined here because the header only declares Share, and the unique_ptr needs the complete type
// to delete it.
HttpsSession::~HttpsSession() = default;

bool HttpsSession::isValidURL(const std::string& url)
{
    initializeLibraryOnce();
    CURLU* parsed = curl_url();
    bool valid = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (valid) {
        char* scheme = nullptr;
        valid = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
                std::string(scheme) == "https";
        curl_free(scheme);
    }
    curl_url_cleanup(parsed);
    return valid;
}

HttpsAnswer HttpsSession::get(const std::string& url, const HeaderFields& headers, std::stop_token stop)
{
    // The URL is checked before the stop token, so a malformed URL is reported as such even when
    // the call was already cancelled.
    if (!isValidURL(url)) throw HttpsError(HttpsError::Kind::invalidURL, CURLE_URL_MALFORMAT, "Invalid URL");
    if (stop.stop_requested()) throw HostingCancelled();

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) throw HttpsError(HttpsError::Kind::transferFailed, CURLE_FAILED_INIT, "No transfer handle");
    curl_slist* fieldList = nullptr;
    for (const auto& [name, value] : headers) {
        fieldList = curl_slist_append(fieldList, (name + ": " + value).c_str());
    }
    // libcurl does not copy the list, so it has to live until the transfer is over; the unique_ptr
    // also frees it when an exception leaves this function.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> fields(fieldList, &curl_slist_free_all);

    Transfer transfer;
    transfer.stop = stop;
    transfer.maximumBodyBytes = options_.maximumBodyBytes;
    std::array<char, CURL_ERROR_SIZE> errorText{};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_SHARE, share_->handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // requests run on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole request, from name lookup to the last body byte, not just the connection
    // phase.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    // A declared length over the cap is refused before any of the body is read.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maximumBodyBytes));
    if (options_.certificateAuthorityFile) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, options_.certificateAuthorityFile->c_str());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, fields.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // The progress callback is off by default; without this line neither a stop request nor the
    // cap on received bytes would be noticed there.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText.data());

    CURLcode code = curl_easy_perform(handle);
    // A stop request wins over every other outcome, including an answer that arrived complete.
    if (stop.stop_requested()) throw HostingCancelled();
    // Has to come before the general checks: writeBody's refusal surfaces as a write error and
    // progress's as a callback abort, which would otherwise be reported as a failed transfer or a
    // cancellation.
    if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        throw HttpsError(HttpsError::Kind::bodyTooLarge, code, "Response body too large");
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) throw HostingCancelled();
    if (code != CURLE_OK) {
        // libcurl does not fill the buffer for every error, so the generic text for the code
        // stands in when it is empty.
        std::string detail = errorText[0] ? std::string(errorText.data()) : std::string(curl_easy_strerror(code));
        throw HttpsError(code == CURLE_OPERATION_TIMEDOUT ? HttpsError::Kind::timedOut
                                                          : HttpsError::Kind::transferFailed,
                         code, detail);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Any HTTP status counts as an answer: a 404 or an unfollowed 302 is returned here, not
    // thrown.
    return HttpsAnswer{static_cast<int>(status), std::move(transfer.headers), std::move(transfer.body)};
}

} // namespace tandril
