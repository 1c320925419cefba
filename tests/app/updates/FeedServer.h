/*
 * Supplies both ends of an update check for tests: a user interface that only records what it is
 * told, and a small HTTPS server that answers with a canned body. The server makes its own
 * certificate on construction, and a client has to be given that certificate to accept the
 * connection. Check `made` before using the server, then set `body`; it is read at each answer, so
 * it can change between requests.
 */
#pragma once

#include "app/updates/FeedUpdater.h"
#include "platform/Subprocess.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

namespace tandril::testing {

// What the updater would show, recorded.
class RecordingInterface final : public UpdateUserInterface {
public:
    void showUpdateFound(const FeedItem& item) override { found.push_back(item); }
    void showNoUpdateFound() override { ++upToDate; }
    void showCheckFailed(const QString& message) override { failures.push_back(message); }
    std::vector<FeedItem> found;
    int upToDate = 0;
    QStringList failures;
};

// An HTTPS server on the loopback address with a certificate made for this test.
class FeedServer {
public:
    // Writes the key and certificate into `folder`, which must exist. `made` ends up true only if
    // both openssl and `listen` succeed; when openssl fails, the server never listens.
    explicit FeedServer(const QString& folder)
    {
        SubprocessRequest request;
        request.executable = "openssl";
        // `-nodes` leaves the key without a passphrase, so it can be loaded directly. The
        // subjectAltName entry is needed because the client connects by IP address and checks the
        // certificate against it.
        request.arguments = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1",
                             "-keyout", (folder + "/key.pem").toStdString(),
                             "-out", (folder + "/cert.pem").toStdString()};
        request.environment = Subprocess::currentEnvironment();
        request.timeLimit = std::chrono::seconds(60);
        made = Subprocess::run(request).succeeded();
        if (!made) return;
        QFile certFile(folder + "/cert.pem");
        QFile keyFile(folder + "/key.pem");
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(certificate);
        ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        server.setSslConfiguration(ssl);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) serve(socket);
        });
        // Port 0 lets the system pick a free port, so servers do not collide. `url` reads the
        // chosen port back and is useful only after this succeeds.
        made = server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/feed.json").arg(server.serverPort())); }

    bool made = false;
    QSslCertificate certificate;
    QByteArray body;
    int requests = 0;

private:
    void serve(QSslSocket* socket)
    {
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            // The blank line ends the request's headers. Method and path are not looked at:
            // whatever is asked for gets `body`.
            if (!socket->readAll().contains("\r\n\r\n")) return;
            ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the pending bytes are written, so the answer is not cut short.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer server;
};

} // namespace tandril::testing
