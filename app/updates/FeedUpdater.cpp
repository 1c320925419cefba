/*
 * Checks a JSON feed for a newer version and reports the outcome. The timer and the user's request
 * both go through startCheck, whose reply reaches finishCheck; that parses the feed, picks the
 * newest item the delegate's channels allow and informs the delegate and the message boxes.
 * checking_ admits one check at a time and decides, with the feed URL, what the observer is told.
 * Failures are logged in either case but shown only for checks the user started.
 */
#include "app/updates/FeedUpdater.h"

#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"
#include "app/updates/UpdateChannel.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/Json.h"
#include "platform/Logger.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace tandril {
namespace {

const Logger& updatesLog()
{
    static const Logger logger(LogSubsystem::application, "Updates");
    return logger;
}

// Feeds are small; anything larger is not one.
constexpr qint64 maximumFeedSize = 1 << 20;

} // namespace

// Accepts a bare list of items or an object with the list under "items". A wrong outer structure
// throws, while a single bad entry (not an object, or without a version) is skipped so that the
// others still count.
std::vector<FeedItem> parseUpdateFeed(const QByteArray& data)
{
    // The last argument turns parse exceptions off: bad input gives a discarded value, tested
    // next.
    Json json = Json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (json.is_discarded()) throw std::runtime_error("the update feed is not valid JSON");
    const Json* items = &json;
    if (json.is_object()) {
        auto found = json.find("items");
        if (found == json.end()) throw std::runtime_error("the update feed has no items");
        items = &*found;
    }
    if (!items->is_array()) throw std::runtime_error("the update feed's items are not a list");
    std::vector<FeedItem> result;
    for (const Json& entry : *items) {
        if (!entry.is_object()) continue;
        auto text = [&entry](const char* key) -> std::optional<std::string> {
            auto it = entry.find(key);
            if (it == entry.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        auto version = text("version");
        if (!version || version->empty()) continue;
        // Without a displayVersion the version itself is shown. A missing channel stays empty,
        // which newestApplicableItem takes as open to everyone.
        FeedItem item{*version, text("displayVersion").value_or(*version), text("channel"), {}};
        if (auto page = text("downloadPage")) {
            QUrl url(QString::fromStdString(*page), QUrl::StrictMode);
            // Only a web page is ever opened; a feed cannot make the desktop run anything else.
            if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) {
                item.downloadPage = url;
            }
        }
        result.push_back(std::move(item));
    }
    return result;
}

// With 1.2 installed and a feed of 1.3 without a channel and 1.4 on beta, the result is 1.4 if
// beta is allowed, else 1.3. With no installed version, no item is too old; of equal versions the
// first stays. Empty when nothing qualifies.
std::optional<FeedItem> newestApplicableItem(const std::vector<FeedItem>& items,
                                             const std::set<std::string>& allowedChannels,
                                             const std::optional<std::string>& installed)
{
    std::optional<FeedItem> newest;
    for (const FeedItem& item : items) {
        if (item.channel && !allowedChannels.contains(*item.channel)) continue;
        if (installed && compareVersions(*installed, item.version) >= 0) continue;
        if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
    }
    return newest;
}

void MessageBoxUpdateUserInterface::showUpdateFound(const FeedItem& item)
{
    auto* box = new QMessageBox(QMessageBox::Information, appText("appName"),
                                appText("updatesAvailableTitle"),
                                QMessageBox::NoButton, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(appText("updatesAvailableDescription",
                                    {item.displayVersion}));
    // Stays null without a valid page; the handler below tests it first, so that a null clicked
    // button is not taken for a match.
    QPushButton* download = nullptr;
    if (item.downloadPage.isValid()) {
        download = box->addButton(appText("updatesOpenDownloadPageAction"),
                                  QMessageBox::AcceptRole);
    }
    box->addButton(appText("updatesLaterAction"), QMessageBox::RejectRole);
    // The handler runs after this method has returned, so it holds its own copy of the page and
    // not a reference to the item.
    QUrl page = item.downloadPage;
    QObject::connect(box, &QMessageBox::finished, box, [box, download, page] {
        if (download && box->clickedButton() == download) QDesktopServices::openUrl(page);
    });
    box->open();
}

void MessageBoxUpdateUserInterface::showNoUpdateFound()
{
    auto* box = new QMessageBox(QMessageBox::Information, appText("appName"),
                                appText("updatesNoUpdateTitle"), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MessageBoxUpdateUserInterface::showCheckFailed(const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Warning, appText("appName"),
                                appText("updatesCheckFailedTitle"),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->open();
}

FeedUpdater::FeedUpdater(FeedUpdaterOptions options, UpdaterDelegate& delegate, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , delegate_(delegate)
    , network_(new QNetworkAccessManager(this))
    , schedule_(new QTimer(this))
{
    // The first wait may be shorter than the rest, so each timeout sets the full interval again.
    connect(schedule_, &QTimer::timeout, this, [this] {
        schedule_->setInterval(options_.interval);
        checkInBackground();
    });
    // Without a usable feed the timer never starts.
    if (!options_.feedURL.isValid() || options_.feedURL.isEmpty()) return;
    std::optional<QDateTime> lastCheck;
    // Without stored settings the last check is unknown, and the first one waits a full interval.
    if (options_.userDefaults) {
        QDateTime stored = options_.userDefaults()->value(QLatin1String(lastCheckKey)).toDateTime();
        if (stored.isValid()) lastCheck = stored;
        schedule_->setInterval(firstCheckDelay(lastCheck, QDateTime::currentDateTimeUtc(), options_.interval));
    } else {
        schedule_->setInterval(options_.interval);
    }
    schedule_->start();
}

// With an interval of 24 hours, a check 20 hours ago leaves 4 hours to wait; one 30 hours ago
// gives -6 hours, raised to the one-minute minimum. The interval must be at least that minute, as
// std::clamp needs its lower bound not to exceed the upper.
std::chrono::milliseconds FeedUpdater::firstCheckDelay(std::optional<QDateTime> lastCheck, const QDateTime& now,
                                                       std::chrono::milliseconds interval)
{
    // Never right at start-up: the first window and the workspace come first.
    const std::chrono::milliseconds settle = std::chrono::minutes(1);
    if (!lastCheck) return settle;
    auto since = std::chrono::milliseconds(lastCheck->msecsTo(now));
    if (since < std::chrono::milliseconds(0)) return interval; // the clock went back
    return std::clamp(interval - since, settle, interval);
}

FeedUpdater::~FeedUpdater() = default;

QUrl FeedUpdater::configuredFeedURL()
{
    QUrl url(QStringLiteral(TANDRIL_UPDATE_FEED_URL));
    // Updates are only ever read over https.
    return url.scheme() == QLatin1String("https") ? url : QUrl();
}

bool FeedUpdater::isConfigured() const
{
    return !options_.feedURL.isEmpty() && options_.feedURL.isValid();
}

bool FeedUpdater::canCheckForUpdates() const
{
    return isConfigured() && !checking_;
}

// The observer hears the current state at once, then only changes. It replaces the previous one,
// and an empty function ends the reports.
void FeedUpdater::observeCanCheckForUpdates(CanCheckObserver observer)
{
    observer_ = std::move(observer);
    if (observer_) observer_(canCheckForUpdates());
}

void FeedUpdater::setChecking(bool checking)
{
    // Compared before and after, so the observer is not called when the answer stays the same.
    bool before = canCheckForUpdates();
    checking_ = checking;
    if (observer_ && before != canCheckForUpdates()) observer_(canCheckForUpdates());
}

void FeedUpdater::checkForUpdates()
{
    startCheck(true);
}

void FeedUpdater::checkInBackground()
{
    startCheck(false);
}

void FeedUpdater::startCheck(bool userInitiated)
{
    // A request made while another check runs is dropped, not queued.
    if (!canCheckForUpdates()) return;
    setChecking(true);
    QNetworkRequest request(options_.feedURL);
    // Redirects from https to plain http are refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Milliseconds: the request is aborted after 30 seconds without any transfer.
    request.setTransferTimeout(30000);
    if (!options_.extraCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The extra certificates join the default ones and apply to this request alone.
        ssl.addCaCertificates(options_.extraCertificates);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // abort() makes the reply finish with an error, so a feed above 1048576 bytes ends in
        // finishCheck as a failed check.
        if (received > maximumFeedSize) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finishCheck(reply, userInitiated); });
}

void FeedUpdater::finishCheck(QNetworkReply* reply, bool userInitiated)
{
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Cleared before the early returns, so that a failed check does not block the next one.
    setChecking(false);
    // The time is stored for failed checks too, so a restart does not retry a failing feed early.
    if (options_.userDefaults) {
        UserDefaults::write([checked = QDateTime::currentDateTimeUtc()](QSettings& settings) {
            settings.setValue(QLatin1String(lastCheckKey), checked);
        });
    }
    if (reply->error() != QNetworkReply::NoError) {
        updatesLog().error("update check failed", {{"error", reply->errorString().toStdString()}});
        if (userInitiated && options_.userInterface) options_.userInterface->showCheckFailed(reply->errorString());
        return;
    }
    std::optional<FeedItem> newest;
    try {
        newest = newestApplicableItem(parseUpdateFeed(reply->readAll()), delegate_.allowedChannels(),
                                      options_.installedVersion);
    } catch (const std::exception& error) {
        updatesLog().error("update feed unreadable", {{"error", error.what()}});
        if (userInitiated && options_.userInterface) options_.userInterface->showCheckFailed(QString::fromUtf8(error.what()));
        return;
    }
    if (!newest) {
        delegate_.didNotFindUpdate(*this);
        if (userInitiated && options_.userInterface) options_.userInterface->showNoUpdateFound();
        return;
    }
    delegate_.willHandleShowingUpdate(newest->version, newest->displayVersion);
    // A scheduled find is shown here only if the delegate wants that; it has already received the
    // version either way.
    bool showItself = userInitiated || delegate_.shouldShowScheduledUpdateItself();
    if (showItself && options_.userInterface) options_.userInterface->showUpdateFound(*newest);
}

} // namespace tandril
