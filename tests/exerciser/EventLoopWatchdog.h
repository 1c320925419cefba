#pragma once

// Measures how long the main thread's event loop keeps queued work waiting: a thread posts a
// probe to the main thread every few milliseconds and times how long it waits to be handled. A
// main thread blocked in a handler (a synchronous wait, a render per output chunk) shows as
// one long wait, named after what the exerciser was doing when it began. The time the main
// thread only waited for a processor (a loaded machine) is not counted.

#include <QObject>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandril::exerciser {

class EventLoopWatchdog : public QObject {
    Q_OBJECT
public:
    struct Stall {
        std::chrono::milliseconds wait;
        std::string during;
    };

    // `label` names what is going on; it is called on the watchdog's thread as each probe is
    // posted, so it must be safe to call from any thread.
    explicit EventLoopWatchdog(std::function<std::string()> label, QObject* parent = nullptr);
    ~EventLoopWatchdog() override;

    void start();
    void stop();

    std::chrono::milliseconds worst() const;
    std::string worstDuring() const;
    // Every wait of at least `limit`.
    std::vector<Stall> stallsOver(std::chrono::milliseconds limit) const;

protected:
    bool event(QEvent* event) override;

private:
    void probe();
    void note();

    std::function<std::string()> label_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable handled_;
    bool running_ = false;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point postedAt_;
    const pid_t mainThread_;
    std::chrono::nanoseconds postedQueueWait_{0};
    std::vector<Stall> stalls_;
    Stall worst_{std::chrono::milliseconds(0), {}};
    std::string postedDuring_;
};

} // namespace tandril::exerciser
