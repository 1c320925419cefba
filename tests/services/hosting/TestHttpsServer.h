#pragma once

// A small HTTPS/1.1 server on 127.0.0.1 for the hosting tests. Its certificate authority and
// server certificate (for "localhost" and 127.0.0.1) are made when the process first needs
// them; the authority's PEM file is what the transport is told to trust. Every request is
// recorded; the handler decides each answer and may hold it back (a slow service).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tandril::testing {

struct RecordedRequest {
    std::string method;
    std::string target; // path and query exactly as sent
    std::map<std::string, std::string> headers; // names lower-cased
    std::vector<std::string> headerOrder;       // the same names, in the order they were sent
};

// A body made while it is sent: `next` gives the following piece, none at the end. With a
// declared length it goes out as it stands (a stream that ends short closes the connection);
// without one it is sent chunked.
struct StreamedBody {
    std::optional<std::uint64_t> declaredLength;
    std::function<std::optional<std::string>()> next;
};

struct CannedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::optional<StreamedBody> stream; // sent instead of `body`
};

// Gzip members for Content-Encoding tests: `text` stored as it is, and `count` zero bytes
// compressed about 160 to 1 (a small body that expands without bound).
std::string gzipStored(const std::string& text);
std::string gzipOfZeros(std::uint64_t count);

class TestHttpsServer {
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    explicit TestHttpsServer(Handler handler);
    ~TestHttpsServer();

    int port() const { return port_; }
    // "localhost:PORT", the account host that reaches this server.
    std::string host() const;
    // The PEM file of the authority that signed the server's certificate.
    static std::string certificateAuthorityFile();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Connections accepted so far (connection reuse keeps this at one).
    int connectionCount() const { return connections_.load(); }
    // Body bytes of streamed answers that reached the client's socket.
    std::uint64_t streamedBytes() const { return streamedBytes_.load(); }

private:
    void acceptLoop();
    void serve(int socket);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<std::uint64_t> streamedBytes_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> workers_;
    std::vector<int> sockets_;
};

} // namespace tandril::testing
