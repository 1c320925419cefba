#pragma once

// Helpers shared by the file-watching tests: a temporary folder and a thread-safe collector of
// delivered batches with bounded waits.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandril::testing {

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tandril-watch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Collects what a handler receives on any thread; waits are bounded and return early.
template <typename Item>
class Collector {
public:
    void add(const std::vector<Item>& batch)
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(batch);
        signal_.notify_all();
    }

    auto handler()
    {
        return [this](const std::vector<Item>& batch) { add(batch); };
    }

    // Waits until `done` holds for the batches so far, at most `timeout`.
    bool waitUntil(const std::function<bool(const std::vector<std::vector<Item>>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return signal_.wait_for(lock, timeout, [&] { return done(batches_); });
    }

    bool waitForItem(const std::function<bool(const Item&)>& matches,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitUntil(
            [&](const auto& batches) {
                for (const auto& batch : batches) {
                    for (const auto& item : batch) {
                        if (matches(item)) return true;
                    }
                }
                return false;
            },
            timeout);
    }

    std::vector<std::vector<Item>> batches()
    {
        std::lock_guard lock(mutex_);
        return batches_;
    }

    std::vector<Item> items()
    {
        std::lock_guard lock(mutex_);
        std::vector<Item> all;
        for (const auto& batch : batches_) all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        batches_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<std::vector<Item>> batches_;
};

// Gives the kernel and the delivery queues time to pass on events that should not arrive.
inline void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(250))
{
    std::this_thread::sleep_for(duration);
}

} // namespace tandril::testing
