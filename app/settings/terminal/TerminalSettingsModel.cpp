/*
 * Reads and edits the terminal settings held in a shared preferences value and tracks which
 * terminal applications are installed. Setters go through mutate(), which applies the edit to the
 * shared value under its lock; the value's change signal then leads to settingsChanged, but only
 * when the terminal part differs from the last one seen. Installed terminals come from a
 * background look-up that starts on request and is repeated when the environment key changes;
 * until the first answer, installed_ holds no set and the answer counts as unknown.
 */
#include "app/settings/terminal/TerminalSettingsModel.h"

#include "app/concurrency/Background.h"
#include "app/platform/TerminalSpecs.h"
#include "app/ui/AppText.h"
#include "core/WorkspacePreferences.h"
#include "services/UserShellEnvironment.h"

#include <algorithm>
#include <utility>

namespace tandril {
namespace {

// The first override with the id, or nullptr (for settings read or being changed).
template <class Settings>
auto findOverride(Settings& settings, const Uuid& id) -> decltype(&settings.environmentOverrides.front())
{
    // The pointer leads into the caller's settings, so it lasts only as long as that object lives
    // and its list stays unchanged.
    auto found = std::find_if(settings.environmentOverrides.begin(), settings.environmentOverrides.end(),
                              [&](const TerminalEnvironmentVariable& variable) { return variable.id == id; });
    return found == settings.environmentOverrides.end() ? nullptr : &*found;
}

} // namespace

TerminalSettingsModel::TerminalSettingsModel(std::shared_ptr<SharedValue> preferences, Services services, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), services_(std::move(services)), shown_(settings())
{
    connect(preferences_.get(), &SharedValue::valueChanged, this, [this] {
        TerminalSettings current = settings();
        // The shared value holds other preferences as well, so a change that leaves the terminal
        // settings equal is dropped here.
        if (current == shown_) return;
        const bool environmentChanged = current.environmentCacheKey() != shown_.environmentCacheKey();
        shown_ = std::move(current);
        emit settingsChanged();
        // With no look-up finished or running, none is started.
        if (environmentChanged && (installed_ || lookingUp_)) lookUpInstalledApplications();
    });
}

TerminalSettingsModel::Services TerminalSettingsModel::liveServices()
{
    Services services;
    services.isApplicationInstalled = [](ChatTerminalApplication application) {
        return installedTerminal(application, Subprocess::currentEnvironment()).has_value();
    };
    services.effectiveEnvironment = [](const TerminalSettings& settings) {
        return UserShellEnvironment::shared().environment(std::nullopt, settings);
    };
    // Acts on the same shared instance as effectiveEnvironment, or clearing would not affect what
    // that returns.
    services.discardCachedEnvironments = [] { UserShellEnvironment::shared().clearCache(); };
    return services;
}

TerminalSettings TerminalSettingsModel::settings() const
{
    return preferences_->get<WorkspacePreferences>().terminalSettings;
}

std::vector<ChatTerminalApplication> TerminalSettingsModel::offeredApplications() const
{
    const ChatTerminalApplication stored = settings().chatTerminalApplication;
    std::vector<ChatTerminalApplication> offered;
    for (ChatTerminalApplication application : allChatTerminalApplications) {
        if (application == stored || terminalExistsOnThisPlatform(application)) offered.push_back(application);
    }
    return offered;
}

bool TerminalSettingsModel::isApplicationInstalled(ChatTerminalApplication application) const
{
    return installed_ && installed_->contains(application);
}

QString TerminalSettingsModel::applicationLabel(ChatTerminalApplication application) const
{
    const std::string name(displayName(application));
    // Before the first answer, a terminal this platform can have shows its bare name; after it,
    // one outside the found set gets the not-installed text. If the answer is {A}, A keeps its
    // name and B is marked.
    const bool unknown = !installed_ && terminalExistsOnThisPlatform(application);
    if (unknown || isApplicationInstalled(application)) return QString::fromStdString(name);
    return appText("terminalApplicationNotInstalled", {name});
}

// Runs the change on a copy to see whether it has an effect, and if so again on the value under
// the lock. The callback must therefore do the same thing each time and have no other side
// effects.
void TerminalSettingsModel::mutate(const std::function<void(TerminalSettings&)>& change)
{
    // An edit that changes nothing is not stored again.
    TerminalSettings preview = settings();
    change(preview);
    if (preview == settings()) return;
    preferences_->withLock([&](SharedValue::Value& value) {
        // Starts from the value as it is under the lock, not from the preview, so changes stored
        // in between are kept.
        auto preferences = std::any_cast<WorkspacePreferences>(value);
        change(preferences.terminalSettings);
        value = std::move(preferences);
    });
}

void TerminalSettingsModel::setChatTerminalApplication(ChatTerminalApplication application)
{
    mutate([&](TerminalSettings& settings) { settings.chatTerminalApplication = application; });
}

void TerminalSettingsModel::setShellPath(const std::string& path)
{
    mutate([&](TerminalSettings& settings) { settings.shellPath = path; });
}

void TerminalSettingsModel::resetShellPath()
{
    setShellPath({});
}

void TerminalSettingsModel::setLoadsLoginShellEnvironment(bool loads)
{
    mutate([&](TerminalSettings& settings) { settings.loadsLoginShellEnvironment = loads; });
}

Uuid TerminalSettingsModel::addEnvironmentOverride()
{
    // Drawn outside the callback, because mutate() runs that twice and the stored id must be the
    // one returned.
    const Uuid id = Uuid::random();
    mutate([&](TerminalSettings& settings) { settings.environmentOverrides.push_back({id, {}, {}}); });
    return id;
}

void TerminalSettingsModel::removeEnvironmentOverride(const Uuid& id)
{
    mutate([&](TerminalSettings& settings) {
        std::erase_if(settings.environmentOverrides, [&](const TerminalEnvironmentVariable& v) { return v.id == id; });
    });
}

std::string TerminalSettingsModel::overrideKey(const Uuid& id) const
{
    // The local copy keeps the pointer from findOverride() valid until the key is copied out.
    const TerminalSettings current = settings();
    const auto* variable = findOverride(current, id);
    return variable ? variable->key : std::string();
}

std::string TerminalSettingsModel::overrideValue(const Uuid& id) const
{
    const TerminalSettings current = settings();
    const auto* variable = findOverride(current, id);
    return variable ? variable->value : std::string();
}

// With no match the settings stay equal, so mutate() stores nothing.
void TerminalSettingsModel::changeOverride(const Uuid& id, const std::function<void(TerminalEnvironmentVariable&)>& edit)
{
    mutate([&](TerminalSettings& settings) {
        // An override removed meanwhile is left alone.
        if (auto* variable = findOverride(settings, id)) edit(*variable);
    });
}

void TerminalSettingsModel::setOverrideKey(const Uuid& id, const std::string& key)
{
    changeOverride(id, [&](TerminalEnvironmentVariable& variable) { variable.key = key; });
}

void TerminalSettingsModel::setOverrideValue(const Uuid& id, const std::string& value)
{
    changeOverride(id, [&](TerminalEnvironmentVariable& variable) { variable.value = value; });
}

void TerminalSettingsModel::lookUpInstalledApplications()
{
    if (lookingUp_) {
        // However many calls arrive during a run, they share this flag: three calls lead to one
        // further run.
        lookUpAgain_ = true;
        return;
    }
    lookingUp_ = true;
    // Copied so that the worker does not reach into the model.
    auto isInstalled = services_.isApplicationInstalled;
    runInBackground<std::set<ChatTerminalApplication>>(
        this, [isInstalled](std::stop_token) {
            std::set<ChatTerminalApplication> found;
            for (ChatTerminalApplication application : allChatTerminalApplications) {
                if (isInstalled && isInstalled(application)) found.insert(application);
            }
            return found;
        },
        [this](Outcome<std::set<ChatTerminalApplication>> outcome) {
            lookingUp_ = false;
            // Compared before the move below. The first answer counts as a change even when the
            // set is empty, since installed_ then holds no set at all; a run without a value
            // leaves the old answer in place.
            const bool changed = outcome.value && outcome.value != installed_;
            if (outcome.value) installed_ = std::move(outcome.value);
            // lookingUp_ is already false here, or this call would only set the flag again.
            if (std::exchange(lookUpAgain_, false)) lookUpInstalledApplications();
            if (changed) emit settingsChanged();
        },
        WorkPriority::userInitiated);
}

void TerminalSettingsModel::refreshEnvironment()
{
    auto discard = services_.discardCachedEnvironments;
    runInBackground<bool>(
        this, [discard](std::stop_token) {
            discard();
            return true;
        },
        [](Outcome<bool>) {}, WorkPriority::userInitiated);
}

} // namespace tandril
