#pragma once

#include <QObject>

#include <functional>

namespace tandril {

// One coalesced render step per window: every observed change calls schedule(), and the render
// runs once on the next event-loop turn however many changes came before it.
class RenderScheduler : public QObject {
    Q_OBJECT
public:
    explicit RenderScheduler(std::function<void()> render, QObject* parent = nullptr);

    void schedule();
    // Renders now; a pending scheduled render is dropped.
    void renderNow();
    bool isScheduled() const { return scheduled_; }
    int renderCount() const { return renders_; }

    // Schedules a render on every emission of `signal` of `sender`.
    template <class Sender, class Signal>
    void follow(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, &RenderScheduler::schedule);
    }

private:
    std::function<void()> render_;
    bool scheduled_ = false;
    int renders_ = 0;
};

} // namespace tandril
