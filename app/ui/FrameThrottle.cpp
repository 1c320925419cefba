/*
 * A single-shot timer holds at most one pending update, so requests made while it runs are merged
 * into that one.
 */
#include "app/ui/FrameThrottle.h"

#include <algorithm>

namespace tandril {

FrameThrottle::FrameThrottle(std::function<void()> update, QObject* parent)
    : QObject(parent), update_(std::move(update)), timer_(this)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Stamped before the update runs, so the next frame is counted from its start.
        lastUpdate_ = Clock::now();
        if (update_) update_();
    });
}

void FrameThrottle::request()
{
    if (timer_.isActive()) return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastUpdate_);
    // With 5 ms gone since the last update the wait is 11 ms; after 40 ms the difference is -24,
    // raised to 0.
    timer_.start(std::max(std::chrono::milliseconds(0), frame - since));
}

} // namespace tandril
