#pragma once

// The terminal settings inside the shared workspace preferences, edited live: every change is
// one locked mutation of the shared value, stored at once and as typed. The rules that give
// the settings their meaning (trimming, skipping blank keys, expansion) apply where they are
// used, never here.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QObject>
#include <QString>

#include "app/workspace/persistence/SharedValue.h"
#include "core/TerminalSettings.h"
#include "platform/Subprocess.h"


#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandril {

class TerminalSettingsModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Whether the desktop has the terminal (blocking: it searches the PATH and the desktop
        // entries; called off the main thread).
        std::function<bool(ChatTerminalApplication)> isApplicationInstalled;
        // The environment a started process gets under the settings (blocking; never fails).
        std::function<ProcessEnvironment(const TerminalSettings&)> effectiveEnvironment;
        // Forgets the captured login-shell environments (blocking).
        std::function<void()> discardCachedEnvironments;
    };

    // `preferences` holds a WorkspacePreferences.
    TerminalSettingsModel(std::shared_ptr<SharedValue> preferences, Services services, QObject* parent = nullptr);
    // This desktop's terminals and the shared login-shell environment.
    static Services liveServices();

    TerminalSettings settings() const;

    // The terminals the picker lists, in their order: those that exist on this platform, and
    // the stored choice whatever it is (it is shown, never changed behind the user's back).
    std::vector<ChatTerminalApplication> offeredApplications() const;
    // From the last look-up; false until one has answered.
    bool isApplicationInstalled(ChatTerminalApplication application) const;
    // The display name, or the not-installed text with it once a look-up has said so (at once for
    // a terminal this platform cannot have).
    QString applicationLabel(ChatTerminalApplication application) const;
    // Looks the installed terminals up again off the main thread (also whenever the settings
    // that shape the environment change); settingsChanged is emitted with the answer. A call
    // while one runs makes one more run after it.
    void lookUpInstalledApplications();

    void setChatTerminalApplication(ChatTerminalApplication application);
    void setShellPath(const std::string& path);
    void resetShellPath();
    void setLoadsLoginShellEnvironment(bool loads);

    // Appends an empty override (stored at once) and returns its id.
    Uuid addEnvironmentOverride();
    // Removes every override with the id; the rest keep their order.
    void removeEnvironmentOverride(const Uuid& id);
    // The first override with the id; empty when it was removed meanwhile.
    std::string overrideKey(const Uuid& id) const;
    std::string overrideValue(const Uuid& id) const;
    // Changes the first override with the id; nothing when there is none.
    void setOverrideKey(const Uuid& id, const std::string& key);
    void setOverrideValue(const Uuid& id, const std::string& value);

    const Services& services() const { return services_; }
    // Discards the cached environments off the main thread; nothing is reloaded.
    void refreshEnvironment();

signals:
    // The shown settings changed (here or anywhere else).
    void settingsChanged();

private:
    void mutate(const std::function<void(TerminalSettings&)>& change);
    void changeOverride(const Uuid& id, const std::function<void(TerminalEnvironmentVariable&)>& edit);

    std::shared_ptr<SharedValue> preferences_;
    Services services_;
    TerminalSettings shown_;
    std::optional<std::set<ChatTerminalApplication>> installed_;
    bool lookingUp_ = false;
    bool lookUpAgain_ = false;
};

} // namespace tandril
