#include "app/ui/RenderScheduler.h"

#include <algorithm>

namespace tandril {

RenderScheduler::RenderScheduler(std::function<void()> render, QObject* parent)
    : QObject(parent)
    , render_(std::move(render))
    , timer_(this)
    , holdTimer_(this)
    , pauseTimer_(this)
{
    // A frame that ends and a stream that pauses render alike.
    for (QTimer* due : {&timer_, &pauseTimer_}) {
        due->setSingleShot(true);
        connect(due, &QTimer::timeout, this, [this] {
            if (scheduled_) renderNow();
        });
    }
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, &RenderScheduler::release);
}

void RenderScheduler::holdFor(std::chrono::milliseconds limit)
{
    held_ = true;
    timer_.stop();
    pauseTimer_.stop();
    holdTimer_.start(limit);
}

void RenderScheduler::release()
{
    if (!held_) return;
    held_ = false;
    holdTimer_.stop();
    if (scheduled_) timer_.start(0);
}

void RenderScheduler::schedule()
{
    // A render already due on the next turn stays; one waiting for its frame comes forward.
    if (scheduled_ && timer_.remainingTime() == 0) return;
    scheduled_ = true;
    if (held_) return;
    timer_.start(0);
}

void RenderScheduler::scheduleStream()
{
    if (scheduled_) {
        awaitPause();
        return;
    }
    scheduled_ = true;
    if (held_) return;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastRender_);
    if (renders_ == 0 || since >= longestFrame) {
        // The first change after a quiet spell renders at once, and a new stream starts small.
        frame_ = firstFrame;
        inStream_ = false;
        timer_.start(0);
        return;
    }
    // Within a stream: a frame after the last render, and the next frame is longer.
    inStream_ = true;
    timer_.start(std::max(std::chrono::milliseconds(0), frame_ - since));
    awaitPause();
}

void RenderScheduler::awaitPause()
{
    // Only a render waiting for its frame can come forward; one due sooner stays as it is.
    const auto pause = std::max(shortestPause, frame_ / 4);
    if (timer_.isActive() && pause < std::chrono::milliseconds(timer_.remainingTime())) {
        pauseTimer_.start(pause);
    } else {
        pauseTimer_.stop();
    }
}

void RenderScheduler::renderNow()
{
    timer_.stop();
    pauseTimer_.stop();
    held_ = false;
    holdTimer_.stop();
    scheduled_ = false;
    if (inStream_) frame_ = std::min(frame_ * 2, longestFrame);
    inStream_ = false;
    ++renders_;
    const auto start = Clock::now();
    if (render_) render_();
    lastRender_ = Clock::now();
    lastDuration_ = lastRender_ - start;
}

} // namespace tandril
