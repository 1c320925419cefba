#include "exerciser/EventLoopWatchdog.h"

#include <QCoreApplication>
#include <QEvent>

namespace tandril::exerciser {
namespace {

const QEvent::Type probeType = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr std::chrono::milliseconds probeInterval{10};
// Waits this long are kept with what was going on, for the report.
constexpr std::chrono::milliseconds notableWait{100};

} // namespace

EventLoopWatchdog::EventLoopWatchdog(std::function<std::string()> label, QObject* parent)
    : QObject(parent), label_(std::move(label))
{
}

EventLoopWatchdog::~EventLoopWatchdog()
{
    stop();
}

void EventLoopWatchdog::start()
{
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { probe(); });
}

void EventLoopWatchdog::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
    }
    handled_.notify_all();
    if (thread_.joinable()) thread_.join();
    // A probe still waiting counts with the wait so far: the run may end inside a long turn.
    std::lock_guard lock(mutex_);
    if (waiting_) note(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - postedAt_));
    waiting_ = false;
}

void EventLoopWatchdog::note(std::chrono::milliseconds wait)
{
    // What was going on as the wait began names its cause.
    if (wait >= notableWait) stalls_.push_back({wait, postedDuring_});
    if (wait > worst_.wait) worst_ = {wait, postedDuring_};
}

void EventLoopWatchdog::probe()
{
    std::unique_lock lock(mutex_);
    while (running_) {
        waiting_ = true;
        postedDuring_ = label_ ? label_() : std::string();
        postedAt_ = std::chrono::steady_clock::now();
        QCoreApplication::postEvent(this, new QEvent(probeType));
        handled_.wait(lock, [this] { return !waiting_ || !running_; });
        if (!running_) break;
        handled_.wait_for(lock, probeInterval, [this] { return !running_; });
    }
}

bool EventLoopWatchdog::event(QEvent* event)
{
    if (event->type() != probeType) return QObject::event(event);
    std::lock_guard lock(mutex_);
    if (!waiting_) return true;
    note(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - postedAt_));
    waiting_ = false;
    handled_.notify_all();
    return true;
}

std::chrono::milliseconds EventLoopWatchdog::worst() const
{
    std::lock_guard lock(mutex_);
    return worst_.wait;
}

std::string EventLoopWatchdog::worstDuring() const
{
    std::lock_guard lock(mutex_);
    return worst_.during;
}

std::vector<EventLoopWatchdog::Stall> EventLoopWatchdog::stallsOver(std::chrono::milliseconds limit) const
{
    std::lock_guard lock(mutex_);
    std::vector<Stall> over;
    for (const auto& stall : stalls_) {
        if (stall.wait >= limit) over.push_back(stall);
    }
    return over;
}

} // namespace tandril::exerciser
