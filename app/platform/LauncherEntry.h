#pragma once

// The application's entry in docks and task bars, over the launcher-entry API they read on the
// session bus: an Update signal for each change of the badge, and Query for a dock that starts
// later (or restarts) and asks the running application for its state. The entry is named by
// the installed desktop entry, as the launcher knows the application.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tandril {

class LauncherEntry : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")

public:
    static constexpr const char* objectPath = "/io/corvell/tandril/launcher";
    static constexpr const char* interfaceName = "com.canonical.Unity.LauncherEntry";

    // `desktopEntry`: the entry's base name, such as "tandril".
    explicit LauncherEntry(const QString& desktopEntry, QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);
    ~LauncherEntry() override;

    // "application://<entry>.desktop".
    const QString& applicationURI() const { return uri_; }
    const QVariantMap& properties() const { return properties_; }
    // Keeps the properties for Query and announces them.
    void update(const QVariantMap& properties);

public slots:
    // The bus method: the entry's URI, and its properties in the out argument.
    Q_SCRIPTABLE QString Query(QVariantMap& properties);

private:
    QDBusConnection bus_;
    QString uri_;
    QVariantMap properties_;
    bool registered_ = false;
};

} // namespace tandril
