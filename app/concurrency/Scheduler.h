#pragma once

// Timed waits of the main-thread state machines. A wait is a Task that ends when its time has
// come or, at once, when it is cancelled (then isCancelled() tells the two apart). The live
// scheduler uses Qt timers on the main thread; FakeScheduler lets tests move time by hand.

#include "app/concurrency/Task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tandril {

class Scheduler {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Scheduler() = default;
    // A wait of `duration` on a continuous clock.
    virtual Task sleep(Duration duration) = 0;

    // The process-wide live scheduler.
    static std::shared_ptr<Scheduler> live();
};

class FakeScheduler final : public Scheduler {
public:
    Task sleep(Duration duration) override;

    // Moves time forward, ending every wait that falls due, in order of due time, then of start.
    void advance(Duration duration);
    Duration elapsed() const { return now_; }
    // Waits neither ended nor cancelled.
    std::size_t pendingCount() const;
    // Time until the earliest pending wait ends; zero when none is pending.
    Duration nextDue() const;

private:
    Duration now_{0};
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<Duration, std::uint64_t>, Task> waits_;
};

} // namespace tandril
