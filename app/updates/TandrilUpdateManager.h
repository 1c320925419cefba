#pragma once

#include "app/updates/UpdateChannel.h"
#include "app/updates/Updater.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace tandril {

struct UpdateCheckReadiness {
    QUuid sessionID;
    bool checksForUpdatesWhenReady = false;
};

// The one owner of the updater: picks the channel, records the offered update for the status
// bar's pill, and runs a check the user asked for as soon as the current updater can check.
// Main thread only.
class TandrilUpdateManager : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    // Opens the user defaults for reading; the manager writes them through UserDefaults::write.
    using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;

    static constexpr const char* availableUpdateKey = "TandrilAvailableUpdate";
    static constexpr const char* channelOverrideKey = "TandrilUpdateChannelOverride";

    // Starts nothing; `restartUpdater` begins the first session.
    TandrilUpdateManager(std::optional<QString> releaseChannel, SettingsOpener userDefaults,
                         std::optional<QString> installedVersion, UpdaterFactory makeUpdater,
                         QObject* parent = nullptr);
    ~TandrilUpdateManager() override;

    // A check as soon as a fresh session can check: the request is remembered across restarts
    // and runs once, in the first session whose updater can check.
    void checkForUpdates();
    void switchChannel(UpdateChannel target);
    void restartUpdater();

    UpdateChannel effectiveChannel() const { return effectiveChannel_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // False when the updater can never check (a build without an update feed).
    bool updatesAreConfigured() const { return updater_ && updater_->isConfigured(); }
    std::optional<AvailableUpdate> availableUpdate() const;
    const UpdateCheckReadiness& updateCheckReadiness() const { return readiness_; }
    Updater* updater() const { return updater_.get(); }

    // UpdaterDelegate
    std::set<std::string> allowedChannels() const override;
    void willHandleShowingUpdate(const std::string& version, const std::string& displayVersion) override;
    void didNotFindUpdate(const Updater& reporter) override;

signals:
    void effectiveChannelChanged();
    void canCheckForUpdatesChanged();
    void availableUpdateChanged();

private:
    void readinessStep(const QUuid& session);
    void setCanCheckForUpdates(bool value);
    // The record is read and replaced in one write (UserDefaults::write), in turn behind any
    // earlier one still waiting for the settings' lock; a change is announced once written.
    void storeAvailableUpdate(const std::optional<AvailableUpdate>& update);
    // `changed` is set where the write runs, which may be the storage thread.
    std::function<void()> announceIfChanged(std::shared_ptr<std::atomic<bool>> changed);
    void clearAvailableUpdate() { storeAvailableUpdate(std::nullopt); }

    SettingsOpener userDefaults_;
    std::optional<QString> installedVersion_;
    UpdaterFactory makeUpdater_;
    std::unique_ptr<Updater> updater_;
    UpdateCheckReadiness readiness_;
    UpdateChannel effectiveChannel_ = UpdateChannel::stable;
    bool canCheckForUpdates_ = false;
};

} // namespace tandril
