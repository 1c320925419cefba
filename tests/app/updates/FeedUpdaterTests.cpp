#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/shell/ShellTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "platform/Subprocess.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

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
    explicit FeedServer(const QString& folder)
    {
        SubprocessRequest request;
        request.executable = "openssl";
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
            if (!socket->readAll().contains("\r\n\r\n")) return;
            ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer server;
};

const QByteArray feed = R"({"items": [
    {"version": "1.2", "displayVersion": "1.2", "downloadPage": "https://example.invalid/tandril/1.2"},
    {"version": "2.0b1", "displayVersion": "2.0 beta", "channel": "beta", "downloadPage": "https://example.invalid/b"},
    {"version": "1.1", "displayVersion": "1.1"}
]})";

struct FeedFixture : tandril::testing::ShellFixture {
    std::shared_ptr<RecordingInterface> interface = std::make_shared<RecordingInterface>();

    std::unique_ptr<TandrilUpdateManager> manager(const FeedServer& server, const std::string& installed,
                                                  bool trustServer = true)
    {
        FeedUpdaterOptions options;
        options.feedURL = server.url();
        options.installedVersion = installed;
        if (trustServer) options.extraCertificates = {server.certificate};
        options.userInterface = interface;
        options.userDefaults = &UserDefaults::open;
        auto factory = [options](UpdaterDelegate& delegate) { return std::make_unique<FeedUpdater>(options, delegate); };
        auto made = std::make_unique<TandrilUpdateManager>(std::nullopt, &UserDefaults::open,
                                                           QString::fromStdString(installed), factory);
        made->restartUpdater();
        return made;
    }
};

} // namespace

TEST(UpdateFeed, ItemsOfOtherChannelsAndUnsafePagesAreLeftOut)
{
    auto items = parseUpdateFeed(feed);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(newestApplicableItem(items, {}, "1.0")->version, "1.2");
    EXPECT_EQ(newestApplicableItem(items, {"beta"}, "1.0")->version, "2.0b1");
    EXPECT_FALSE(newestApplicableItem(items, {}, "1.2"));
    auto unsafe = parseUpdateFeed(R"([{"version": "3.0", "downloadPage": "file:///bin/sh"},
                                      {"version": "3.1", "downloadPage": "http://example.invalid"},
                                      {"displayVersion": "no version"}])");
    ASSERT_EQ(unsafe.size(), 2u);
    EXPECT_FALSE(unsafe[0].downloadPage.isValid());
    EXPECT_FALSE(unsafe[1].downloadPage.isValid());
    EXPECT_THROW(parseUpdateFeed("{}"), std::runtime_error);
    EXPECT_THROW(parseUpdateFeed("not json"), std::runtime_error);
}

TEST_F(FeedFixture, ACheckReadsTheFeedOverHttpsAndRecordsTheNewerRelease)
{
    FeedServer server(folder.path());
    ASSERT_TRUE(server.made);
    server.body = feed;
    auto updates = manager(server, "1.0");
    ASSERT_TRUE(pumpUntil([&] { return updates->canCheckForUpdates(); }));
    EXPECT_EQ(server.requests, 0) << "no check before one is asked for or due";

    updates->checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return interface->found.size() == 1; }));
    EXPECT_EQ(interface->found.front().version, "1.2");
    EXPECT_EQ(interface->found.front().downloadPage, QUrl(QStringLiteral("https://example.invalid/tandril/1.2")));
    EXPECT_EQ(updates->availableUpdate(), (AvailableUpdate{"1.2", "1.2"}));

    // On beta the beta release is offered.
    updates->switchChannel(UpdateChannel::beta);
    ASSERT_TRUE(pumpUntil([&] { return interface->found.size() == 2; }));
    EXPECT_EQ(updates->availableUpdate(), (AvailableUpdate{"2.0b1", "2.0 beta"}));
    EXPECT_EQ(server.requests, 2);
    EXPECT_TRUE(defaults()->value(FeedUpdater::lastCheckKey).toDateTime().isValid());
}

TEST_F(FeedFixture, NothingNewerClearsTheRecordAndAnUntrustedServerFails)
{
    FeedServer server(folder.path());
    ASSERT_TRUE(server.made);
    server.body = feed;
    defaults()->setValue(TandrilUpdateManager::availableUpdateKey, QString::fromStdString(AvailableUpdate{"1.3", "1.3"}.encoded()));
    auto current = manager(server, "1.2");
    ASSERT_TRUE(current->availableUpdate());
    ASSERT_TRUE(pumpUntil([&] { return current->canCheckForUpdates(); }));
    current->checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return interface->upToDate == 1; }));
    EXPECT_FALSE(current->availableUpdate());
    current.reset();

    auto untrusting = manager(server, "1.0", false);
    ASSERT_TRUE(pumpUntil([&] { return untrusting->canCheckForUpdates(); }));
    untrusting->checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return interface->failures.size() == 1; }));
    EXPECT_FALSE(untrusting->availableUpdate());
    ASSERT_TRUE(pumpUntil([&] { return untrusting->canCheckForUpdates(); })) << "a failed check can be repeated";
}

TEST(UpdateFeed, TheScheduleSpansLaunches)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    auto delay = [&](std::optional<QDateTime> last) { return FeedUpdater::firstCheckDelay(last, now, hours(24)); };
    EXPECT_EQ(delay(std::nullopt), minutes(1));
    EXPECT_EQ(delay(now.addSecs(-3600)), hours(23));
    EXPECT_EQ(delay(now.addDays(-3)), minutes(1));
    EXPECT_EQ(delay(now.addDays(2)), hours(24)) << "a clock that went back waits one interval";
}

TEST_F(FeedFixture, WithoutAFeedTheUpdaterNeverChecks)
{
    FeedUpdaterOptions options;
    auto updates = std::make_unique<TandrilUpdateManager>(std::nullopt, &UserDefaults::open, std::nullopt,
                                                          [options](UpdaterDelegate& delegate) {
                                                              return std::make_unique<FeedUpdater>(options, delegate);
                                                          });
    updates->restartUpdater();
    updates->checkForUpdates();
    tandril::testing::pumpFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(updates->canCheckForUpdates());
}
