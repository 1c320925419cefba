/*
 * Provides timed waits from single-shot Qt timers, and from a clock moved by hand over an ordered
 * map. Either way a wait is a Task finished by its due time or by its cancel handler. Cancelled
 * fake waits stay in the map for a while, so its readers skip finished entries.
 */
#include "app/concurrency/Scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace tandril {

namespace {

class QtScheduler final : public Scheduler {
public:
    Task sleep(Duration duration) override
    {
        Task task;
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, task] {
            // Deferred, because the timer is still emitting the signal that runs this.
            timer->deleteLater();
            // Finishing also drops the cancel handler, so a later cancel() cannot reach the
            // deleted timer.
            task.finish();
        });
        task.onCancel([timer, task] {
            // Cancellation comes from the main thread, where the timer lives.
            timer->stop();
            timer->deleteLater();
            task.finish();
        });
        timer->start(duration);
        return task;
    }
};

} // namespace

std::shared_ptr<Scheduler> Scheduler::live()
{
    static auto instance = std::make_shared<QtScheduler>();
    return instance;
}

Task FakeScheduler::sleep(Duration duration)
{
    Task task;
    // The sequence number breaks ties: the first two waits, both due at 50 ms, get keys (50, 0)
    // and (50, 1).
    waits_.emplace(std::make_pair(now_ + duration, sequence_++), task);
    task.onCancel([task] { task.finish(); });
    return task;
}

void FakeScheduler::advance(Duration duration)
{
    const auto target = now_ + duration;
    while (true) {
        auto it = waits_.begin();
        while (it != waits_.end() && it->second.isFinished()) {
            it = waits_.erase(it);
        }
        if (it == waits_.end() || it->first.first > target) {
            break;
        }
        // The clock stops at each due time, so in advance(100) a wait ending at 30 can start
        // another of 30, which ends at 60.
        now_ = it->first.first;
        auto task = it->second;
        waits_.erase(it);
        task.finish(); // may start new waits, which join the loop when due
    }
    now_ = target;
}

std::size_t FakeScheduler::pendingCount() const
{
    std::size_t count = 0;
    for (const auto& [key, task] : waits_) {
        count += task.isFinished() ? 0 : 1;
    }
    return count;
}

Scheduler::Duration FakeScheduler::nextDue() const
{
    for (const auto& [key, task] : waits_) {
        if (!task.isFinished()) {
            return key.first - now_;
        }
    }
    return Duration{0};
}

} // namespace tandril

