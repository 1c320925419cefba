#pragma once

// The software-update framework as the update manager sees it: one updater per session, which
// says whether it can check now, checks on request and on its own schedule, and asks its
// delegate which channels it may use and what to do with what it found.

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tandril {

class Updater;

// The manager's answers to the updater; called on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // Feed items of other channels than these (and the default channel) are ignored.
    virtual std::set<std::string> allowedChannels() const = 0;
    // A scheduled update is shown by the application (the status bar's pill), not the updater.
    virtual bool supportsGentleScheduledUpdateReminders() const { return true; }
    virtual bool shouldShowScheduledUpdateItself() const { return false; }
    // The updater found a newer item and is about to show it (or leave it to the application).
    virtual void willHandleShowingUpdate(const std::string& version, const std::string& displayVersion) = 0;
    virtual void didNotFindUpdate(const Updater& reporter) = 0;
};

class Updater {
public:
    // Receives the current value at once and every new one; may be called on any thread.
    using CanCheckObserver = std::function<void(bool)>;

    virtual ~Updater() = default;
    // False when this updater can never check (a build without an update feed).
    virtual bool isConfigured() const { return true; }
    virtual bool canCheckForUpdates() const = 0;
    virtual void observeCanCheckForUpdates(CanCheckObserver observer) = 0;
    // A check the user asked for: its outcome is shown.
    virtual void checkForUpdates() = 0;
};

// Makes the updater of a new session, started at once, answering to `delegate`.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterDelegate& delegate)>;

} // namespace tandril
