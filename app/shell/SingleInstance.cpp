#include "app/shell/SingleInstance.h"

#include "app/ui/AppText.h"
#include "platform/Logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>

namespace tandril {
namespace {

const Logger& instanceLog()
{
    static const Logger logger(LogSubsystem::application, "SingleInstance");
    return logger;
}

} // namespace

SingleInstance::SingleInstance(const QString& serviceName, std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent)
    , serviceName_(serviceName)
    , bus_(bus.value_or(QDBusConnection::sessionBus()))
{
}

SingleInstance::~SingleInstance()
{
    if (!ownsName_) return;
    bus_.unregisterObject(QLatin1String(objectPath));
    bus_.unregisterService(serviceName_);
}

bool SingleInstance::takeName()
{
    // Registering first makes the choice atomic: of two starts at once, exactly one owns it.
    bus_.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots);
    if (auto* interface = bus_.interface()) {
        auto reply = interface->registerService(serviceName_, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            return true;
        }
    }
    bus_.unregisterObject(QLatin1String(objectPath));
    return false;
}

SingleInstance::Start SingleInstance::handOverToRunningInstance()
{
    if (serviceName_.isEmpty() || !bus_.isConnected()) return Start::here;
    // A second try only for an owner that ended between our two requests.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (takeName()) return Start::here;
        auto call = QDBusMessage::createMethodCall(serviceName_, QLatin1String(objectPath),
                                                   QStringLiteral("io.corvell.Tandril.Application"),
                                                   QStringLiteral("ShowMainWindow"));
        QDBusMessage answer = bus_.call(call, QDBus::Block, answerTimeoutMilliseconds);
        if (answer.type() != QDBusMessage::ErrorMessage) return Start::handedOver;
        const QString error = answer.errorName();
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            continue;
        }
        // Stopped or stuck, it still has the workspace open: running beside it would let two
        // processes write one database.
        instanceLog().error("running instance did not answer; not starting beside it",
                            {{"error", answer.errorMessage().toStdString()}});
        return Start::ownerNotResponding;
    }
    return Start::ownerNotResponding;
}

void SingleInstance::reportOwnerNotResponding()
{
    QMessageBox box(QMessageBox::Critical, appText("appName"),
                    appText("singleInstanceNotRespondingMessage"),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(appText("singleInstanceNotRespondingDescription"));
    // Nothing else of this process is on screen: the dialog is its only window.
    box.exec();
}

void SingleInstance::listen(std::function<void()> showMainWindow)
{
    showMainWindow_ = std::move(showMainWindow);
    if (pendingShow_ && showMainWindow_) {
        pendingShow_ = false;
        showMainWindow_();
    }
}

void SingleInstance::ShowMainWindow()
{
    if (!showMainWindow_) {
        pendingShow_ = true;
        return;
    }
    // Outside the bus call, so the caller's reply never waits on window work.
    QMetaObject::invokeMethod(this, [this] { if (showMainWindow_) showMainWindow_(); }, Qt::QueuedConnection);
}

} // namespace tandril
