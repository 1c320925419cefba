#pragma once

// Whether the desktop asks for increased contrast. It follows the freedesktop settings portal's
// "contrast" in "org.freedesktop.appearance" (1: higher contrast, 0: no preference). A desktop
// without the portal or without the setting means standard contrast. The portal is read with an
// asynchronous call, so the main thread never waits on the bus, and its changes are followed.

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace tandril {

class ContrastPreference : public QObject {
    Q_OBJECT
public:
    explicit ContrastPreference(QObject* parent = nullptr);
    ~ContrastPreference() override;

    bool isIncreased() const { return increased_; }
    // Sets the preference (the desktop's, or a test's); only a change is announced.
    void setIncreased(bool increased);

    // Starts reading the portal on `bus` and follows the setting from then on. Returns at once.
    void followPortal(const QDBusConnection& bus);

    // The portal's value as a preference: 1 asks for more contrast, any other number for none;
    // a value that is not a number says nothing. The portal may wrap it in variants.
    static std::optional<bool> fromPortalValue(const QVariant& value);

signals:
    void changed(bool increased);

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);

    bool increased_ = false;
    std::optional<QDBusConnection> bus_;
    // A change the portal announced is newer than the answer of a read still under way.
    bool heardChange_ = false;
};

} // namespace tandril
