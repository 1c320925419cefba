#pragma once

// One running Tandril per user session, so two processes never write one database and one
// settings file. The first process owns a name on the session bus; a later start asks it to
// show its main window and exits. Without a session bus every start runs on its own.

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

    // True when another process owns the name and was asked to show its window: this process
    // should exit. False when this process now owns the name, or there is no bus.
    bool handOverToRunningInstance();
    // Serves the other processes' requests with `showMainWindow` (main thread).
    void listen(std::function<void()> showMainWindow);
    bool ownsName() const { return ownsName_; }

    static constexpr const char* objectPath = "/io/corvell/Tandril";

public slots:
    // Called over the bus by a second start.
    Q_SCRIPTABLE void ShowMainWindow();

private:
    QString serviceName_;
    QDBusConnection bus_;
    bool ownsName_ = false;
    std::function<void()> showMainWindow_;
    bool pendingShow_ = false;
};

} // namespace tandril
