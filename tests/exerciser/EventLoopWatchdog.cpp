#include "exerciser/EventLoopWatchdog.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <fstream>

#include <sys/syscall.h>
#include <unistd.h>

namespace tandril::exerciser {
namespace {

// How long the thread has waited, runnable, for a processor (the kernel's schedstat): time the
// machine's load takes, which no handler of ours spends. Zero where the kernel keeps no count.
std::chrono::nanoseconds runQueueWait(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    if (!(stat >> onCpu >> waiting)) return {};
    return std::chrono::nanoseconds(waiting);
}

const QEvent::Type probeType = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr std::chrono::milliseconds probeInterval{10};
// Waits this long are kept with what was going on, for the report.
constexpr std::chrono::milliseconds notableWait{100};

} // namespace

EventLoopWatchdog::EventLoopWatchdog(std::function<std::string()> label, QObject* parent)
    : QObject(parent), label_(std::move(label)), mainThread_(static_cast<pid_t>(::syscall(SYS_gettid)))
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
    if (waiting_) note();
    waiting_ = false;
}

void EventLoopWatchdog::note()
{
    // The turn's length, less the time the main thread only waited for a processor.
    const auto queued = runQueueWait(mainThread_) - postedQueueWait_;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - postedAt_ -
                                                                            std::max(queued, std::chrono::nanoseconds(0)));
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
        postedQueueWait_ = runQueueWait(mainThread_);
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
    note();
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
