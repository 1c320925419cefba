/*
 * Turns load and save failures of watched shared values into warning boxes over one window, one
 * box at a time. A change of a value's errors leads to check, which compares them with the texts
 * last shown and queues what is new. showNext takes from that queue on a later turn of the event
 * loop, and closing a box or showing the window starts it again.
 */
#include "app/workspace/persistence/StorageProblemAlerts.h"

#include "app/workspace/persistence/SharedValue.h"

#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace tandril {

namespace {

QString describe(const std::exception_ptr& error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    // Reached for exceptions not derived from std::exception, so that they too give a text and
    // count as an error in check.
    return QStringLiteral("Unknown error.");
}

} // namespace

StorageProblemAlerts::StorageProblemAlerts(QWidget* window) : QObject(window), window_(window)
{
    window_->installEventFilter(this);
}

StorageProblemAlerts::~StorageProblemAlerts() = default;

void StorageProblemAlerts::watch(const std::shared_ptr<SharedValue>& value, QString readTitle, QString saveTitle)
{
    if (!value) return;
    // Held by pointer: the lambda below keeps the entry's address, which must not move when the
    // vector grows.
    auto watched = std::make_unique<Watched>(Watched{value, std::move(readTitle), std::move(saveTitle), {}, {}});
    Watched* entry = watched.get();
    watched_.push_back(std::move(watched));
    connect(value.get(), &SharedValue::errorsChanged, this, [this, entry] { check(*entry); });
    check(*entry);
}

void StorageProblemAlerts::check(Watched& watched)
{
    const auto value = watched.value.lock();
    if (!value) return;
    const auto changed = [this](QString& shown, const QString& now, const QString& title) {
        if (now.isEmpty()) {
            // Forgetting the shown text lets the same failure alert again later: A, A, none, A
            // queues two alerts.
            shown.clear();
        } else if (now != shown) {
            shown = now;
            waiting_.push_back({title, now});
        }
    };
    changed(watched.shownLoadError, describe(value->loadError()), watched.readTitle);
    changed(watched.shownSaveError, describe(value->saveError()), watched.saveTitle);
    // Errors arrive from the value's own signal: the alert opens in a turn of its own.
    if (!waiting_.empty()) QTimer::singleShot(0, this, &StorageProblemAlerts::showNext);
}

void StorageProblemAlerts::showNext()
{
    // Several timers can be pending at once, so surplus calls end here. A hidden window keeps its
    // queue until the Show event.
    if (alert_ || waiting_.empty() || !window_->isVisible()) return;
    const Alert next = waiting_.front();
    waiting_.pop_front();
    auto* box = new QMessageBox(QMessageBox::Warning, next.title, next.title, QMessageBox::Ok, window_);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(next.message);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = box;
    connect(box, &QMessageBox::finished, this, [this] {
        // The box still exists while it reports finished, so the pointer is cleared by hand, or
        // showNext could still see an open alert.
        alert_.clear();
        QTimer::singleShot(0, this, &StorageProblemAlerts::showNext);
    });
    box->open();
}

bool StorageProblemAlerts::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Show && !waiting_.empty()) {
        QTimer::singleShot(0, this, &StorageProblemAlerts::showNext);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tandril
