#pragma once

// One running Tandril per user session, so two processes never write one database and one
// settings file. The first process owns a name on the session bus; a later start asks it to
// show its main window and exits. An owner that is quitting opens no window: it brings forward
// what its quit waits for, and the later start waits until it has gone, then runs. An owner that
// does not answer (stopped, or stuck) still holds the data: the later start says so and exits
// too. Without a session bus every start runs on its own.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tandril {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.corvell.Tandril.Application")
public:
    // The application's bus name; `bus` defaults to the session bus.
    explicit SingleInstance(const QString& serviceName, std::optional<QDBusConnection> bus = std::nullopt,
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Start {
        // This process owns the name now (at once, or once the owner that was quitting had
        // gone), or there is no bus: it runs.
        here,
        // Another process owns the name and was asked to show its window: this one exits.
        handedOver,
        // Another process owns the name but did not answer in time: this one must not open the
        // workspace beside it.
        ownerNotResponding,
    };
    Start handOverToRunningInstance();
    // Tells the user that Tandril already runs but does not respond (a dialog of its own, before
    // any window); returns when it is dismissed.
    static void reportOwnerNotResponding();
    // Serves the other processes' requests with `showMainWindow` (main thread); while
    // `isQuitting` holds, they are told so (and wait for this process to end).
    void listen(std::function<void()> showMainWindow, std::function<bool()> isQuitting = {});
    bool ownsName() const { return ownsName_; }

    static constexpr const char* objectPath = "/io/corvell/Tandril";
    // How long a later start waits for the owner's answer.
    static constexpr int answerTimeoutMilliseconds = 5000;

public slots:
    // Called over the bus by a second start: true when the window is brought forward, false
    // while this process is quitting.
    Q_SCRIPTABLE bool ShowMainWindow();
    // Whether this process is quitting: a waiting start's check that it still answers.
    Q_SCRIPTABLE bool IsQuitting();

signals:
    // A second start asked for the main window (before it is shown, or refused while quitting).
    void showRequested();

private:
    bool takeName();
    QDBusMessage ask(const char* method) const;
    // Until the quitting owner has gone: `here` once the name is ours.
    Start waitForQuittingOwner();

    QString serviceName_;
    QDBusConnection bus_;
    bool ownsName_ = false;
    std::function<void()> showMainWindow_;
    std::function<bool()> isQuitting_;
    bool pendingShow_ = false;
};

} // namespace tandril
