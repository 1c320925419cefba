#include "services/tasks/ConcurrentJobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace tandril {

namespace {

class HelperThreads {
public:
    // The jobs of one `run`: how many helpers are still running one of them. Guarded by the
    // helpers' mutex.
    struct Group {
        std::size_t running = 0;
        std::condition_variable finished;
    };
    struct Offer {
        ConcurrentJobs::Job* job;
        std::exception_ptr* error;
        Group* group;
    };

    static HelperThreads& shared()
    {
        static HelperThreads helpers;
        return helpers;
    }

    ~HelperThreads()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        available_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    void offer(const std::vector<Offer>& offers)
    {
        {
            std::lock_guard lock(mutex_);
            offers_.insert(offers_.end(), offers.begin(), offers.end());
        }
        for (std::size_t i = 0; i < offers.size(); ++i) available_.notify_one();
    }

    // The oldest offer of `group` that no helper has taken, removed from the queue. One at a
    // time, so that a helper that becomes free meanwhile can still take the others.
    std::optional<Offer> takeBack(const Group& group)
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(offers_.begin(), offers_.end(), [&group](const Offer& offer) { return offer.group == &group; });
        if (found == offers_.end()) return std::nullopt;
        const Offer offer = *found;
        offers_.erase(found);
        return offer;
    }

    void waitForHelpers(Group& group)
    {
        std::unique_lock lock(mutex_);
        group.finished.wait(lock, [&group] { return group.running == 0; });
    }

    static void perform(const Offer& offer)
    {
        try {
            (*offer.job)();
        } catch (...) {
            *offer.error = std::current_exception();
        }
    }

private:
    // Enough for the four runners and a split of the mise file tasks; more would only contend.
    static constexpr std::size_t threadCount = 4;

    HelperThreads()
    {
        for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { serve(); });
    }

    void serve()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            available_.wait(lock, [this] { return stopping_ || !offers_.empty(); });
            if (stopping_) return;
            const Offer offer = offers_.front();
            offers_.pop_front();
            ++offer.group->running;
            lock.unlock();
            perform(offer);
            lock.lock();
            // Notified under the lock: the caller cannot wake, return and destroy the group
            // before this thread is done with it.
            if (--offer.group->running == 0) offer.group->finished.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Offer> offers_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

void ConcurrentJobs::run(std::vector<Job> jobs)
{
    if (jobs.empty()) return;
    std::vector<std::exception_ptr> errors(jobs.size());
    HelperThreads::Group group;
    if (jobs.size() > 1) {
        std::vector<HelperThreads::Offer> offers;
        for (std::size_t i = 1; i < jobs.size(); ++i) offers.push_back({&jobs[i], &errors[i], &group});
        auto& helpers = HelperThreads::shared();
        helpers.offer(offers);
        HelperThreads::perform({&jobs[0], &errors[0], &group});
        while (const auto offer = helpers.takeBack(group)) HelperThreads::perform(*offer);
        helpers.waitForHelpers(group);
    } else {
        HelperThreads::perform({&jobs[0], &errors[0], &group});
    }
    for (const auto& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

} // namespace tandril
