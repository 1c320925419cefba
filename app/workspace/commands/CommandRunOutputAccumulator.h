#pragma once

// Gathers one run's console text while the child writes it, keeps it to the last 65,536 bytes
// and delivers it in batches: at once when 16,384 bytes or 50 line feeds are pending, else
// 150 ms after the first piece of a batch. Appends and flushes come from the run's thread and
// are serialized here; a delivery returns only once `deliver` has returned, so a child that
// writes faster than the window can show is held back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tandril {

class CommandRunOutputAccumulator {
public:
    using Deliver = std::function<void(const std::string& text)>;

    static constexpr std::int64_t maximumByteCount = 65536;
    static constexpr std::int64_t flushByteCount = 16384;
    static constexpr std::int64_t flushLineCount = 50;
    static constexpr std::chrono::milliseconds defaultFlushInterval{150};

    CommandRunOutputAccumulator(std::string initialText, std::string truncatedMarker, Deliver deliver,
                                std::chrono::milliseconds flushInterval = defaultFlushInterval);
    // Cancels a scheduled flush without delivering.
    ~CommandRunOutputAccumulator();
    CommandRunOutputAccumulator(const CommandRunOutputAccumulator&) = delete;
    CommandRunOutputAccumulator& operator=(const CommandRunOutputAccumulator&) = delete;

    void append(std::string_view piece);
    // Cancels the scheduled flush and delivers whatever is pending.
    void flush();

    // The marker put before the retained text once it has been cut ("consoleEarlierOutputRemoved").
    static std::string earlierOutputRemovedMarker();

private:
    void flushLocked(std::unique_lock<std::mutex>& lock);
    void timerLoop(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::mutex deliveryMutex_; // one delivery at a time, in order
    std::string retainedOutput_;
    std::int64_t pendingByteCount_ = 0;
    std::int64_t pendingLineCount_ = 0;
    bool didTruncateOutput_ = false;
    bool flushScheduled_ = false;
    std::chrono::steady_clock::time_point flushDue_;
    const std::string truncatedMarker_;
    const Deliver deliver_;
    const std::chrono::milliseconds flushInterval_;
    std::jthread timer_;
};

} // namespace tandril
