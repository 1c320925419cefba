/*
 * Runs update checks in sessions: each restart replaces the updater and draws a new session id,
 * and the updater's readiness notices carry that id back to the main thread, where stale ones are
 * dropped. A requested check is a flag that outlives restarts until a ready updater spends it. The
 * offered update is not held in a member: it is read from the settings on demand, and writes
 * compare old and new inside the write itself, so the change signal follows a real difference.
 */
#include "app/updates/TandrilUpdateManager.h"

#include "app/workspace/persistence/PersistenceKeys.h"

#include <QPointer>
#include <QSettings>

namespace tandril {

TandrilUpdateManager::TandrilUpdateManager(std::optional<QString> releaseChannel, SettingsOpener userDefaults,
                                           std::optional<QString> installedVersion, UpdaterFactory makeUpdater,
                                           QObject* parent)
    : QObject(parent)
    , userDefaults_(std::move(userDefaults))
    , installedVersion_(std::move(installedVersion))
    , makeUpdater_(std::move(makeUpdater))
    , readiness_{QUuid::createUuid(), false}
{
    auto settings = userDefaults_();
    QVariant stored = settings->value(QLatin1String(channelOverrideKey));
    // Text that names no channel, or a value that is not a string, counts as no override, and the
    // release channel decides. A release channel that is absent or anything but "beta" gives
    // stable.
    std::optional<UpdateChannel> override =
        stored.typeId() == QMetaType::QString ? updateChannelFromRawValue(stored.toString()) : std::nullopt;
    if (override) {
        effectiveChannel_ = *override;
    } else {
        effectiveChannel_ = releaseChannel == QStringLiteral("beta") ? UpdateChannel::beta : UpdateChannel::stable;
    }
    // A record the installed version has caught up with is stale.
    if (auto update = availableUpdate(); update && installedVersion_) {
        // Equal counts as caught up: with 120 installed, a record of 120 or 119 goes and one of
        // 121 stays. Without an installed version there is nothing to compare, so the record is
        // kept.
        if (compareVersions(installedVersion_->toStdString(), update->version) >= 0) clearAvailableUpdate();
    }
}

TandrilUpdateManager::~TandrilUpdateManager() = default;

namespace {

std::optional<AvailableUpdate> storedUpdate(const QSettings& settings)
{
    QVariant stored = settings.value(QLatin1String(TandrilUpdateManager::availableUpdateKey));
    if (!stored.isValid()) return std::nullopt;
    return AvailableUpdate::decoded(stored.toString().toStdString());
}

} // namespace

std::optional<AvailableUpdate> TandrilUpdateManager::availableUpdate() const
{
    return storedUpdate(*userDefaults_());
}

std::function<void()> TandrilUpdateManager::announceIfChanged(std::shared_ptr<std::atomic<bool>> changed)
{
    // The flag is read when this callback runs, not when it is made, so it holds what the write
    // found. The guarded pointer covers a manager destroyed while the write was still waiting.
    return [self = QPointer<TandrilUpdateManager>(this), changed] {
        if (self && *changed) emit self->availableUpdateChanged();
    };
}

void TandrilUpdateManager::storeAvailableUpdate(const std::optional<AvailableUpdate>& update)
{
    // Shared rather than local, because the write may run after this function has returned.
    auto changed = std::make_shared<std::atomic<bool>>(false);
    UserDefaults::write(
        [update, changed](QSettings& settings) {
            *changed = storedUpdate(settings) != update;
            if (update) {
                settings.setValue(QLatin1String(availableUpdateKey), QString::fromStdString(update->encoded()));
            } else {
                settings.remove(QLatin1String(availableUpdateKey));
            }
        },
        announceIfChanged(changed));
}

void TandrilUpdateManager::setCanCheckForUpdates(bool value)
{
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged();
}

void TandrilUpdateManager::checkForUpdates()
{
    // Set before the restart, which renews the session id but leaves this flag alone;
    // readinessStep spends it once the new updater can check.
    readiness_.checksForUpdatesWhenReady = true;
    restartUpdater();
}

void TandrilUpdateManager::switchChannel(UpdateChannel target)
{
    // A record from the old channel may not exist on the new one. Picking the current channel
    // again keeps the record but still stores the override and starts a check.
    if (effectiveChannel_ != target) clearAvailableUpdate();
    UserDefaults::write([target](QSettings& settings) {
        settings.setValue(QLatin1String(channelOverrideKey), QString::fromLatin1(rawValue(target)));
    });
    // The member must change before the restart, since allowedChannels answers the new updater
    // from it.
    if (effectiveChannel_ != target) {
        effectiveChannel_ = target;
        emit effectiveChannelChanged();
    }
    readiness_.checksForUpdatesWhenReady = true;
    restartUpdater();
}

void TandrilUpdateManager::restartUpdater()
{
    setCanCheckForUpdates(false);
    // The old updater goes before its successor is made, so two never run side by side, and the
    // new id makes notices still queued from the old one stale.
    updater_.reset();
    readiness_.sessionID = QUuid::createUuid();
    const QUuid session = readiness_.sessionID;
    updater_ = makeUpdater_(*this);
    // A build that cannot check never learns whether a record an earlier build stored still
    // holds, and its pill could do nothing with it.
    if (!updatesAreConfigured()) clearAvailableUpdate();
    if (!updater_) return;
    // Notifications may come from any thread and late, from an updater already replaced: they
    // only carry the session and hop to the main thread, where the session test drops stale ones.
    QPointer<TandrilUpdateManager> self(this);
    updater_->observeCanCheckForUpdates([self, session](bool) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(), [self, session] {
                if (self) self->readinessStep(session);
            },
            Qt::QueuedConnection);
    });
}

// The updater is asked afresh instead of trusting the notified value, which may be out of date by
// the time the queued call arrives.
void TandrilUpdateManager::readinessStep(const QUuid& session)
{
    if (!updater_) return;
    bool canCheck = updater_->canCheckForUpdates();
    if (session != readiness_.sessionID) return;
    bool due = canCheck && readiness_.checksForUpdatesWhenReady;
    // Spent before the check starts, so further readiness notices from the same session cannot
    // start a second one.
    if (due) readiness_.checksForUpdatesWhenReady = false;
    setCanCheckForUpdates(canCheck);
    if (due) updater_->checkForUpdates();
}

std::set<std::string> TandrilUpdateManager::allowedChannels() const
{
    // The default channel needs no entry, so stable returns an empty set and beta adds its own
    // items to the default ones.
    if (effectiveChannel_ == UpdateChannel::beta) return {"beta"};
    return {};
}

void TandrilUpdateManager::willHandleShowingUpdate(const std::string& version, const std::string& displayVersion)
{
    if (installedVersion_ && compareVersions(installedVersion_->toStdString(), version) >= 0) return;
    auto changed = std::make_shared<std::atomic<bool>>(false);
    UserDefaults::write(
        [offered = AvailableUpdate{version, displayVersion}, changed](QSettings& settings) {
            const auto stored = storedUpdate(settings);
            // A newer record wins: with 130 stored, an offer of 125 writes nothing and announces
            // nothing. An equal version is written again, so a changed display version still gets
            // through.
            if (stored && compareVersions(stored->version, offered.version) > 0) return;
            settings.setValue(QLatin1String(availableUpdateKey), QString::fromStdString(offered.encoded()));
            *changed = stored != offered;
        },
        announceIfChanged(changed));
}

void TandrilUpdateManager::didNotFindUpdate(const Updater& reporter)
{
    // An updater that has been replaced may report late, and its result must not erase what the
    // current one recorded.
    if (&reporter == updater_.get()) clearAvailableUpdate();
}

} // namespace tandril
