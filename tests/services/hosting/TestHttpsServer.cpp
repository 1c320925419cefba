/*
 * Answers HTTPS requests on a loopback port with replies chosen by a test's handler, and builds
 * gzip bodies for those replies. The certificates are made once per process and shared through one
 * TLS context. One thread accepts connections and gives each its own worker, which reads requests,
 * records them, calls the handler and writes the answer until the connection ends. The request,
 * socket and worker lists are filled under one mutex, while the stop flag and counters are atomic.
 * Shutdown depends on order: stop accepting, wake the workers, join them, then close the sockets.
 */
#include "TestHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tandril::testing {

namespace {

// The two OpenSSL pointers are owned here and have no destructor, so they stay valid for as long
// as the process runs.
struct Credentials {
    EVP_PKEY* serverKey = nullptr;
    X509* serverCertificate = nullptr;
    std::string authorityFile;
};

// `value` uses the text syntax of OpenSSL configuration files. The context names issuer and
// subject because some extensions are computed from them: "hash" for the subject key identifier is
// taken from the subject's public key, which must be set beforehand.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // The certificate stores its own copy, so the extension is freed here; -1 appends it after
    // those already present.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A null `issuer` makes a self-signed authority; otherwise the result is a server certificate
// signed with `issuerKey`. The caller owns the returned certificate.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    X509* certificate = X509_new();
    // Version numbers are stored from zero, so 2 means X.509 version 3, the one that allows
    // extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from an hour ago until 24 hours ahead, so a small clock difference does not make a new
    // certificate look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // For the self-signed case this copies the certificate's own subject, so the common name must
    // already be in it.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    if (!issuer) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the address they dialled against these names, so both the host name and
        // the numeric address must be listed.
        addExtension(certificate, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    }
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set above; a later
    // change would invalidate it.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

const Credentials& credentials()
{
    // A function-local static is initialized once even when several threads arrive together, so
    // every caller sees the same authority and server key.
    static Credentials made = [] {
        Credentials result;
        EVP_PKEY* authorityKey = EVP_EC_gen("P-256");
        X509* authority = makeCertificate(authorityKey, "Tandril Test Authority", nullptr, nullptr, 1);
        result.serverKey = EVP_EC_gen("P-256");
        result.serverCertificate = makeCertificate(result.serverKey, "localhost", authority, authorityKey, 2);
        std::string pattern = (std::filesystem::temp_directory_path() / "tandril-test-ca-XXXXXX").string();
        // `mkstemp` replaces the X characters in place, so from here on `pattern` holds the real
        // file name.
        int fd = ::mkstemp(pattern.data());
        FILE* file = ::fdopen(fd, "w");
        PEM_write_X509(file, authority);
        // Closing the stream flushes the PEM text and closes the descriptor too; clients can then
        // read the whole file.
        std::fclose(file);
        result.authorityFile = pattern;
        // One file per test process: gone when the process ends.
        static std::string madeFile;
        madeFile = pattern;
        // An `atexit` handler cannot capture, hence the static string. It is constructed before
        // the handler is registered, so the handler runs before the string is destroyed.
        std::atexit([] { std::remove(madeFile.c_str()); });
        X509_free(authority);
        // The authority key is needed only to sign the server certificate; clients need just the
        // public certificate in the file.
        EVP_PKEY_free(authorityKey);
        return result;
    }();
    return made;
}

SSL_CTX* serverContext()
{
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, and all servers in the
        // process share it.
        SSL_CTX_use_certificate(made, credentials().serverCertificate);
        SSL_CTX_use_PrivateKey(made, credentials().serverKey);
        return made;
    }();
    return context;
}

std::string lowercased(std::string text)
{
    // The cast to `unsigned char` matters: `tolower` is undefined for negative values, which a
    // plain `char` can hold.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    // Other codes still get a phrase, so 503 is sent as "HTTP/1.1 503 Status".
    default: return "Status";
    }
}

// Empty data counts as success without calling `SSL_write`, which has no defined result for zero
// bytes. On these blocking sockets a positive result means the whole buffer was written, as
// partial writes are not enabled.
bool writeAll(SSL* ssl, const std::string& data)
{
    return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) > 0;
}

// The bits of a deflate stream, first bit in the lowest position of each byte.
class BitWriter {
public:
    void bits(std::uint32_t value, int count) // extra bits and header fields: lowest bit first
    {
        for (int i = 0; i < count; ++i) put((value >> i) & 1U);
    }
    void code(std::uint32_t value, int count) // Huffman codes: highest bit first
    {
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1U);
    }
    // Unused high bits of the last byte stay zero. The bytes are moved out, so a writer is
    // finished once and then discarded.
    std::string finish()
    {
        if (used_ > 0) bytes_.push_back(static_cast<char>(current_));
        return std::move(bytes_);
    }

private:
    // Bits fill each byte from the bottom. The header of `gzipOfZeros` puts 1, 1, 0, then the
    // literal code 00110000 adds 0, 0, 1, 1, 0, which completes the first byte as 0x63.
    void put(std::uint32_t bit)
    {
        current_ |= static_cast<std::uint8_t>(bit << used_);
        if (++used_ == 8) {
            bytes_.push_back(static_cast<char>(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    std::string bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// Inverting on entry and exit lets a previous result be passed back in to continue a checksum.
// `zeros` more zero bytes are counted after `data` without being held in memory.
std::uint32_t crc32Update(std::uint32_t crc, const std::string& data, std::uint64_t zeros)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    crc = ~crc;
    for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
    for (std::uint64_t i = 0; i < zeros; ++i) crc = table[crc & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

std::string gzipMember(const std::string& deflated, std::uint32_t crc, std::uint64_t size)
{
    // The explicit length is required because the header contains zero bytes, at which a plain C
    // string would end.
    std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    member += deflated;
    for (int i = 0; i < 4; ++i) member.push_back(static_cast<char>((crc >> (8 * i)) & 0xFFU));
    // Checksum and size go out lowest byte first. Only the low 32 bits of the size are kept, as
    // the format asks; 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) member.push_back(static_cast<char>((size >> (8 * i)) & 0xFFU));
    return member;
}

} // namespace

std::string gzipStored(const std::string& text)
{
    std::string deflated;
    std::size_t offset = 0;
    // Runs at least once, so empty text still yields one final block of length 0. A text of 70000
    // bytes gives a block of 65535 and a last one of 4465.
    do {
        const std::size_t length = std::min<std::size_t>(text.size() - offset, 65535);
        const bool last = offset + length == text.size();
        deflated.push_back(last ? '\x01' : '\x00'); // a stored block, byte aligned
        deflated.push_back(static_cast<char>(length & 0xFFU));
        deflated.push_back(static_cast<char>(length >> 8));
        // Each stored block repeats its length with the bits inverted: 4465 is 71 11, followed by
        // 8E EE.
        deflated.push_back(static_cast<char>(~length & 0xFFU));
        deflated.push_back(static_cast<char>((~length >> 8) & 0xFFU));
        deflated.append(text, offset, length);
        offset += length;
    } while (offset < text.size());
    return gzipMember(deflated, crc32Update(0, text, 0), text.size());
}

std::string gzipOfZeros(std::uint64_t count)
{
    // One block with the fixed codes: a literal zero, then copies of 258 bytes at distance 1
    // (13 bits each), then single zeros for the rest.
    BitWriter writer;
    writer.bits(1, 1); // the last block
    writer.bits(1, 2); // fixed Huffman codes
    std::uint64_t written = 0;
    if (count > 0) {
        writer.code(0x30, 8); // literal 0
        written = 1;
    }
    // `written` never passes `count`, so the unsigned subtraction cannot wrap. For 600 zeros: one
    // literal, two copies reaching 517, then 83 single literals.
    while (count - written >= 258) {
        writer.code(0xC5, 8); // length 258
        writer.code(0, 5);    // distance 1
        written += 258;
    }
    while (written < count) {
        writer.code(0x30, 8);
        ++written;
    }
    writer.code(0, 7); // end of block
    return gzipMember(writer.finish(), crc32Update(0, {}, count), count);
}

TestHttpsServer::TestHttpsServer(Handler handler) : handler_(std::move(handler))
{
    // Makes the keys and certificates before any connection can arrive.
    serverContext();
    // A client that hangs up mid-answer must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers can run side by side; `getsockname` then
    // reveals the choice.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
        throw std::runtime_error("test server could not listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpsServer::~TestHttpsServer()
{
    stopping_ = true;
    // After this join no socket or worker can be added, so the lists below are complete.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Shutting a socket down wakes a worker blocked in a read. The lock is released before
        // joining because a worker may need it to record a request.
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
}

std::string TestHttpsServer::host() const
{
    return "localhost:" + std::to_string(port_);
}

// Works without a server object: the first call creates the credentials if nothing has yet.
std::string TestHttpsServer::certificateAuthorityFile()
{
    return credentials().authorityFile;
}

std::vector<RecordedRequest> TestHttpsServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestHttpsServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void TestHttpsServer::acceptLoop()
{
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        // The 20 ms timeout bounds how long the loop takes to notice `stopping_`.
        if (::poll(&entry, 1, 20) <= 0) continue;
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Counted before the TLS handshake, so a connection whose handshake fails is included.
        ++connections_;
        std::lock_guard lock(mutex_);
        sockets_.push_back(socket);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void TestHttpsServer::serve(int socket)
{
    SSL* ssl = SSL_new(serverContext());
    // The descriptor is only lent to OpenSSL; `SSL_free` does not close it.
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) == 1) {
        std::string buffer;
        char chunk[4096];
        while (!stopping_) {
            // Bytes after the blank line stay in `buffer`, so a following request that arrived
            // early is handled before reading again.
            auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                int count = SSL_read(ssl, chunk, sizeof chunk);
                if (count <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(count));
                continue;
            }
            std::string head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            RecordedRequest request;
            std::size_t lineEnd = head.find("\r\n");
            std::string requestLine = head.substr(0, lineEnd);
            auto firstSpace = requestLine.find(' ');
            auto secondSpace = requestLine.find(' ', firstSpace + 1);
            request.method = requestLine.substr(0, firstSpace);
            // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving the six characters
            // "/a?b=1".
            request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            while (lineEnd != std::string::npos) {
                std::size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
                if (auto colon = line.find(':'); colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                    // A repeated header keeps its last value in the map, while `headerOrder` lists
                    // each occurrence.
                    request.headers[lowercased(line.substr(0, colon))] = value;
                    request.headerOrder.push_back(lowercased(line.substr(0, colon)));
                }
            }
            {
                // Recorded before the handler runs, so the handler's own request is already
                // counted. The lock ends first, which lets the handler call `requests()` without
                // deadlock. Handlers for different connections can run at the same time.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            CannedReply reply = handler_(request);
            // Waits in 10 ms steps so that destruction can cut a long delay short; a delay of 25
            // ms takes three steps.
            for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !stopping_;
                 waited += std::chrono::milliseconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
            for (const auto& [name, value] : reply.headers) answer += name + ": " + value + "\r\n";
            if (!reply.stream) {
                answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
                if (!writeAll(ssl, answer)) break;
                continue;
            }
            const bool chunked = !reply.stream->declaredLength;
            answer += chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                              : "Content-Length: " + std::to_string(*reply.stream->declaredLength) + "\r\n\r\n";
            if (!writeAll(ssl, answer)) break;
            std::uint64_t sent = 0;
            bool open = true;
            while (open && !stopping_) {
                auto piece = reply.stream->next();
                if (!piece) break;
                // An empty piece is not the end of the stream. Sent chunked, its size line would
                // be 0, which tells the client that the body is complete.
                if (piece->empty()) continue;
                if (chunked) {
                    char size[32];
                    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
                    std::snprintf(size, sizeof size, "%zx\r\n", piece->size());
                    open = writeAll(ssl, size + *piece + "\r\n");
                } else {
                    open = writeAll(ssl, *piece);
                }
                if (open) {
                    sent += piece->size();
                    // Counts body bytes only, without chunk framing, and only after the write
                    // succeeded.
                    streamedBytes_ += piece->size();
                }
            }
            // Leaving before the final chunk keeps a client from taking an interrupted body for a
            // complete one.
            if (!open || stopping_) break;
            if (chunked) {
                if (!writeAll(ssl, "0\r\n\r\n")) break;
            } else if (sent != *reply.stream->declaredLength) {
                break; // ended short of what was declared
            }
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    // Closed by the destructor, so its number cannot be reused while the list still holds it.
}

} // namespace tandril::testing
