#include "app/shell/SingleInstance.h"

#include "platform/Logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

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

bool SingleInstance::handOverToRunningInstance()
{
    if (serviceName_.isEmpty() || !bus_.isConnected()) return false;
    // Registering first makes the choice atomic: of two starts at once, exactly one owns it.
    bus_.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots);
    auto* interface = bus_.interface();
    if (interface) {
        auto reply = interface->registerService(serviceName_, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            return false;
        }
    }
    bus_.unregisterObject(QLatin1String(objectPath));
    auto call = QDBusMessage::createMethodCall(serviceName_, QLatin1String(objectPath),
                                               QStringLiteral("io.corvell.Tandril.Application"),
                                               QStringLiteral("ShowMainWindow"));
    QDBusMessage answer = bus_.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // The owner does not answer (stuck or gone): run rather than leave the user with nothing.
        instanceLog().error("running instance did not answer; starting anyway",
                            {{"error", answer.errorMessage().toStdString()}});
        return false;
    }
    return true;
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
