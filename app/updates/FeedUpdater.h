#pragma once

// The live updater: reads an HTTPS feed of releases, keeps the items of the allowed channels
// and compares the newest with the installed version. It checks on request and every 24 hours.
// It never downloads or installs anything: an offered update is recorded and, for a check the
// user asked for, shown with a button that opens the release's download page in the browser.
//
// Feed: {"items": [{"version" (compared with the installed build number), "displayVersion",
// "channel" (optional; absent = the default channel), "downloadPage" (https URL)}]} or the
// bare array of items.

#include "app/updates/Updater.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;

namespace tandril {

struct FeedItem {
    std::string version;
    std::string displayVersion;
    std::optional<std::string> channel;
    QUrl downloadPage;
};

// The feed's items; throws std::runtime_error when the text is not a feed. Items that lack a
// version are skipped, as is a download page that is not https (it is dropped, not the item).
std::vector<FeedItem> parseUpdateFeed(const QByteArray& data);
// The newest item of the allowed channels (or of the default channel) newer than `installed`.
std::optional<FeedItem> newestApplicableItem(const std::vector<FeedItem>& items,
                                             const std::set<std::string>& allowedChannels,
                                             const std::optional<std::string>& installed);

// How the outcome of a check the user asked for is shown.
class UpdateUserInterface {
public:
    virtual ~UpdateUserInterface() = default;
    virtual void showUpdateFound(const FeedItem& item) = 0;
    virtual void showNoUpdateFound() = 0;
    virtual void showCheckFailed(const QString& message) = 0;
};

// Message boxes over the active window; "Download" opens the release's page in the browser.
class MessageBoxUpdateUserInterface final : public UpdateUserInterface {
public:
    void showUpdateFound(const FeedItem& item) override;
    void showNoUpdateFound() override;
    void showCheckFailed(const QString& message) override;
};

struct FeedUpdaterOptions {
    QUrl feedURL; // empty: the updater never checks and never can
    std::optional<std::string> installedVersion;
    std::chrono::milliseconds interval = std::chrono::hours(24);
    // Reads the time of the last check, kept in the user defaults (written through
    // UserDefaults::write) so the schedule spans launches; none: nothing is kept, and the first
    // scheduled check comes one interval after start.
    std::function<std::unique_ptr<QSettings>()> userDefaults;
    // Extra certificate authorities to trust (tests serve the feed with their own).
    QList<QSslCertificate> extraCertificates;
    std::shared_ptr<UpdateUserInterface> userInterface;
};

class FeedUpdater final : public QObject, public Updater {
    Q_OBJECT
public:
    FeedUpdater(FeedUpdaterOptions options, UpdaterDelegate& delegate, QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool isConfigured() const override;
    bool canCheckForUpdates() const override;
    void observeCanCheckForUpdates(CanCheckObserver observer) override;
    void checkForUpdates() override;
    // A check on the updater's own schedule: its outcome is only recorded.
    void checkInBackground();

    // Build setting: the feed address; empty when this build has none.
    static QUrl configuredFeedURL();
    // When the first scheduled check is due, from the last check's time (never checked: soon).
    static std::chrono::milliseconds firstCheckDelay(std::optional<QDateTime> lastCheck, const QDateTime& now,
                                                     std::chrono::milliseconds interval);
    static constexpr const char* lastCheckKey = "TandrilLastUpdateCheck";

private:
    void startCheck(bool userInitiated);
    void finishCheck(QNetworkReply* reply, bool userInitiated);
    void setChecking(bool checking);

    FeedUpdaterOptions options_;
    UpdaterDelegate& delegate_;
    QNetworkAccessManager* network_;
    QTimer* schedule_;
    CanCheckObserver observer_;
    bool checking_ = false;
};

} // namespace tandril
