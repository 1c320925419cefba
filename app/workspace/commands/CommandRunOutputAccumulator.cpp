/*
 * Collects text under mutex_ and hands it on from two sides: the appending thread when a limit is
 * reached or flush is called, and the timer thread when a batch falls due. Both go through
 * flushLocked, which sends the whole retained text, not just the new part. A second mutex keeps
 * deliveries in order while the first is free for appends.
 */
#include "app/workspace/commands/CommandRunOutputAccumulator.h"

#include "app/ui/AppText.h"
#include "services/commands/Utf8Repair.h"

namespace tandril {

CommandRunOutputAccumulator::CommandRunOutputAccumulator(std::string initialText, std::string truncatedMarker,
                                                         Deliver deliver, std::chrono::milliseconds flushInterval)
    : retainedOutput_(std::move(initialText)), truncatedMarker_(std::move(truncatedMarker)),
      deliver_(std::move(deliver)), flushInterval_(flushInterval),
      timer_([this](std::stop_token stop) { timerLoop(stop); })
{
}

CommandRunOutputAccumulator::~CommandRunOutputAccumulator()
{
    timer_.request_stop();
    timer_.join();
}

std::string CommandRunOutputAccumulator::earlierOutputRemovedMarker()
{
    static const std::string marker =
        appText("consoleEarlierOutputRemoved").toStdString();
    return marker;
}

void CommandRunOutputAccumulator::append(std::string_view piece)
{
    std::unique_lock lock(mutex_);
    retainedOutput_ += piece;
    if (static_cast<std::int64_t>(retainedOutput_.size()) > maximumByteCount) {
        didTruncateOutput_ = true;
        // The cut counts bytes; a character split by it turns into replacement characters.
        retainedOutput_ =
            decodeUtf8Repairing(std::string_view(retainedOutput_).substr(retainedOutput_.size() - maximumByteCount));
    }
    pendingByteCount_ += static_cast<std::int64_t>(piece.size());
    // A CR LF pair is one character, not a line feed.
    for (std::size_t i = 0; i < piece.size(); ++i) {
        // The check looks within one piece, so a line feed that opens a piece is counted even if
        // the piece before ended in CR.
        if (piece[i] == '\n' && (i == 0 || piece[i - 1] != '\r')) ++pendingLineCount_;
    }
    if (pendingByteCount_ >= flushByteCount || pendingLineCount_ >= flushLineCount) {
        flushLocked(lock);
        return;
    }
    if (flushScheduled_) return;
    flushScheduled_ = true;
    flushDue_ = std::chrono::steady_clock::now() + flushInterval_;
    wake_.notify_all();
}

void CommandRunOutputAccumulator::flush()
{
    std::unique_lock lock(mutex_);
    flushLocked(lock);
}

void CommandRunOutputAccumulator::flushLocked(std::unique_lock<std::mutex>& lock)
{
    if (flushScheduled_) {
        flushScheduled_ = false;
        wake_.notify_all();
    }
    if (pendingByteCount_ <= 0 && pendingLineCount_ <= 0) return;
    std::string text = didTruncateOutput_ ? truncatedMarker_ + retainedOutput_ : retainedOutput_;
    pendingByteCount_ = 0;
    pendingLineCount_ = 0;
    // Deliveries keep their order; appends may go on while one is on its way.
    std::unique_lock delivery(deliveryMutex_);
    lock.unlock();
    deliver_(text);
    // Released before mutex_ is taken again: another flush may hold mutex_ while it waits for this
    // delivery lock, and the two would block each other.
    delivery.unlock();
    lock.lock();
}

void CommandRunOutputAccumulator::timerLoop(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!flushScheduled_) {
            wake_.wait(lock, stop, [this] { return flushScheduled_; });
            continue;
        }
        const auto due = flushDue_;
        // True when the batch was flushed or rescheduled meanwhile; the loop then starts over with
        // the current due time.
        const bool changed =
            wake_.wait_until(lock, stop, due, [this, due] { return !flushScheduled_ || flushDue_ != due; });
        if (changed || stop.stop_requested()) continue;
        if (flushScheduled_ && std::chrono::steady_clock::now() >= due) flushLocked(lock);
    }
}

} // namespace tandril
