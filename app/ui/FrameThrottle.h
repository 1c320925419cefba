#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tandril {

// Runs an update at most once a frame, however often it is asked for: a request after a quiet
// frame runs on the next turn of the event loop, later ones when the frame has passed. Never on
// the caller's stack, so the update may replace whatever widget or handler made the request.
// For streams (run output) that change far more often than a view can paint.
class FrameThrottle : public QObject {
public:
    static constexpr std::chrono::milliseconds frame{16};

    explicit FrameThrottle(std::function<void()> update, QObject* parent = nullptr);

    void request();
    bool isPending() const { return timer_.isActive(); }

private:
    using Clock = std::chrono::steady_clock;

    std::function<void()> update_;
    QTimer timer_;
    Clock::time_point lastUpdate_;
};

} // namespace tandril
