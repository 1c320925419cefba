#pragma once

// The REST road's connection to the world: libcurl, one easy handle per request on the calling
// thread, with connections, TLS sessions and DNS answers shared through one share handle.
//
// Policy, fixed here and nowhere else: https only; certificate and host-name verification
// always on (no switch); redirects never followed, so a credential never reaches another
// host; no cookies; no verbose output (it would print request headers); a per-request time
// limit; a cap on the body, on the wire and after decompression, so no answer can take more
// memory than the cap; the caller's stop token ends the transfer.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tandril {

struct HttpsAnswer {
    int status = 0;
    // As received (names not yet lower-cased); a later field of the same name wins.
    std::map<std::string, std::string> headers;
    std::string body;
};

// A transfer that failed below HTTP (no connection, TLS refused, time limit). Its text never
// holds the request's headers.
class HttpsError : public std::runtime_error {
public:
    // `bodyTooLarge`: the answer's body (as sent, or once decompressed) passed the cap; the
    // transfer stopped there.
    enum class Kind { invalidURL, timedOut, transferFailed, bodyTooLarge };
    HttpsError(Kind kind, int curlCode, const std::string& detail);
    Kind kind() const { return kind_; }
    int curlCode() const { return curlCode_; }

private:
    Kind kind_;
    int curlCode_;
};

class HttpsSession {
public:
    struct Options {
        std::chrono::milliseconds timeout{30000};
        // Tests only: trust the certificate authorities of this PEM file instead of the system's.
        std::optional<std::string> certificateAuthorityFile;
        // The most body bytes an answer may bring, before and after content decoding.
        std::size_t maximumBodyBytes = 8 * 1024 * 1024;
    };
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    explicit HttpsSession(Options options);
    ~HttpsSession();
    HttpsSession(const HttpsSession&) = delete;
    HttpsSession& operator=(const HttpsSession&) = delete;

    // Whether libcurl reads `url` as an https URL.
    static bool isValidURL(const std::string& url);

    // One GET of `url` exactly as given. Throws HttpsError for transfer failures and oversized
    // bodies, and HostingCancelled when `stop` was requested.
    HttpsAnswer get(const std::string& url, const HeaderFields& headers, std::stop_token stop);

private:
    struct Share;
    Options options_;
    std::unique_ptr<Share> share_;
};

} // namespace tandril
