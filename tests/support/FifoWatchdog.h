#pragma once

// Frees a thread stuck opening a FIFO (an open for reading waits for a writer): after a long
// wait it opens the other end, again and again, and records that it had to. A test that puts a
// FIFO where a file is read then fails instead of hanging.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tandril::testing {

class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~FifoWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool fired() const { return fired_; }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(20), [this] { return stopped_; })) return;
        fired_ = true;
        while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopped_; })) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

} // namespace tandril::testing
