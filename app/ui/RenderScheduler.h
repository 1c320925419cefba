#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tandril {

// One coalesced render step per view. Changes the user makes call schedule(): the render runs
// once on the next event-loop turn however many changes came before it. Changes that stream in
// from background work (results, loads, runs) call scheduleStream(): the first one after a quiet
// spell renders on the next turn as well, but while they keep coming the renders are spaced out,
// a frame apart that grows from 16 ms to 500 ms, so that hundreds of results that arrive one
// turn at a time give a few dozen renders instead of one each. A stream that pauses renders
// then, a quarter of its frame after its last change (50 ms at least), instead of waiting the
// rest of the frame: its last results show, and the window goes idle, as soon as it ends.
class RenderScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds firstFrame{16};
    static constexpr std::chrono::milliseconds longestFrame{500};
    static constexpr std::chrono::milliseconds shortestPause{50};

    explicit RenderScheduler(std::function<void()> render, QObject* parent = nullptr);

    void schedule();
    void scheduleStream();
    // Renders now; a pending scheduled render is dropped.
    void renderNow();
    // Keeps scheduled renders back until release(), or for `limit` at most: a window's first
    // paint is long, and a render joining its turn would make that turn longer still.
    void holdFor(std::chrono::milliseconds limit);
    void release();
    bool isHeld() const { return held_; }
    bool isScheduled() const { return scheduled_; }
    int renderCount() const { return renders_; }
    // How long the last render took (benchmarks and diagnostics).
    std::chrono::nanoseconds lastRenderDuration() const { return lastDuration_; }

    // Schedules a render on every emission of `signal` of `sender`.
    template <class Sender, class Signal>
    void follow(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &RenderScheduler::schedule);
    }
    // The same for a source whose changes stream in.
    template <class Sender, class Signal>
    void followStream(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &RenderScheduler::scheduleStream);
    }

private:
    using Clock = std::chrono::steady_clock;

    // (Re)starts the pause after a streamed change, while a render waits for its frame.
    void awaitPause();

    std::function<void()> render_;
    QTimer timer_;
    QTimer holdTimer_;
    QTimer pauseTimer_;
    bool scheduled_ = false;
    bool held_ = false;
    // The frame that spaces streamed renders: it doubles with every render within a stream, and
    // starts afresh once nothing streamed in for the longest frame.
    std::chrono::milliseconds frame_ = firstFrame;
    bool inStream_ = false;
    Clock::time_point lastRender_;
    int renders_ = 0;
    std::chrono::nanoseconds lastDuration_{0};
};

} // namespace tandril
