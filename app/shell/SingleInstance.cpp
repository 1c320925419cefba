#include "app/shell/SingleInstance.h"

#include "app/ui/AppText.h"
#include "platform/Logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>

#include <chrono>
#include <optional>
#include <thread>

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

namespace {

bool ownerIsGone(const QDBusMessage& answer)
{
    const QString error = answer.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// The answer's first value, when it is a truth value (an owner of an older build answers none).
std::optional<bool> truthOf(const QDBusMessage& answer)
{
    const QList<QVariant> values = answer.arguments();
    if (values.isEmpty() || values.front().metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return values.front().toBool();
}

} // namespace

QDBusMessage SingleInstance::ask(const char* method) const
{
    auto call = QDBusMessage::createMethodCall(serviceName_, QLatin1String(objectPath),
                                               QStringLiteral("io.corvell.Tandril.Application"),
                                               QString::fromLatin1(method));
    return bus_.call(call, QDBus::Block, answerTimeoutMilliseconds);
}

SingleInstance::Start SingleInstance::handOverToRunningInstance()
{
    if (serviceName_.isEmpty() || !bus_.isConnected()) return Start::here;
    // A second try only for an owner that ended between our two requests.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (takeName()) return Start::here;
        QDBusMessage answer = ask("ShowMainWindow");
        if (answer.type() != QDBusMessage::ErrorMessage) {
            if (truthOf(answer) == false) return waitForQuittingOwner();
            return Start::handedOver;
        }
        if (ownerIsGone(answer)) continue;
        // Stopped or stuck, it still has the workspace open: running beside it would let two
        // processes write one database.
        instanceLog().error("running instance did not answer; not starting beside it",
                            {{"error", answer.errorMessage().toStdString()}});
        return Start::ownerNotResponding;
    }
    return Start::ownerNotResponding;
}

SingleInstance::Start SingleInstance::waitForQuittingOwner()
{
    // It shows what its quit waits for (and, after a while, a way to quit at once); this start
    // runs as soon as it has gone, for as long as it keeps answering.
    instanceLog().info("the running instance is quitting; starting once it has ended");
    using Clock = std::chrono::steady_clock;
    auto nextCheck = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (takeName()) return Start::here;
        if (Clock::now() >= nextCheck) {
            QDBusMessage answer = ask("IsQuitting");
            if (answer.type() == QDBusMessage::ErrorMessage && !ownerIsGone(answer)) {
                instanceLog().error("quitting instance stopped answering; not starting beside it",
                                    {{"error", answer.errorMessage().toStdString()}});
                return Start::ownerNotResponding;
            }
            if (answer.type() != QDBusMessage::ErrorMessage && truthOf(answer) != true) {
                // Not quitting after all (another owner took the name meanwhile): ask it.
                answer = ask("ShowMainWindow");
                if (answer.type() != QDBusMessage::ErrorMessage && truthOf(answer) != false) return Start::handedOver;
            }
            nextCheck = Clock::now() + std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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

void SingleInstance::listen(std::function<void()> showMainWindow, std::function<bool()> isQuitting)
{
    showMainWindow_ = std::move(showMainWindow);
    isQuitting_ = std::move(isQuitting);
    if (pendingShow_ && showMainWindow_) {
        pendingShow_ = false;
        showMainWindow_();
    }
}

bool SingleInstance::ShowMainWindow()
{
    emit showRequested();
    if (!showMainWindow_) {
        pendingShow_ = true;
        return true;
    }
    // Outside the bus call, so the caller's reply never waits on window work. Quitting, the
    // application brings forward what it waits for instead.
    QMetaObject::invokeMethod(this, [this] { if (showMainWindow_) showMainWindow_(); }, Qt::QueuedConnection);
    return !IsQuitting();
}

bool SingleInstance::IsQuitting()
{
    return isQuitting_ && isQuitting_();
}

} // namespace tandril
