#include "app/platform/FileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tandril {

void revealInFileViewer(const QString& path)
{
    // A folder path given with its trailing "/" names the folder itself, not its contents.
    QString item = QDir::cleanPath(path);
    QUrl parent = QUrl::fromLocalFile(QFileInfo(item).absolutePath());
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(parent);
        return;
    }
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{QUrl::fromLocalFile(item).toString()} << QString();
    // Asynchronous, so a missing or slow file manager never freezes the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, parent] {
        if (watcher->isError()) QDesktopServices::openUrl(parent);
        watcher->deleteLater();
    });
}

} // namespace tandril
