#include "services/tasks/ConcurrentJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tandril {
namespace {

TEST(ConcurrentJobs, RunsEveryJobOnceAlsoWhenNested)
{
    // More jobs than helpers, each starting jobs of its own: every one runs exactly once and
    // the nesting cannot leave the helpers waiting on one another.
    std::vector<std::atomic<int>> counts(8 * 8);
    std::vector<ConcurrentJobs::Job> outer;
    for (std::size_t i = 0; i < 8; ++i) {
        outer.emplace_back([&counts, i] {
            std::vector<ConcurrentJobs::Job> inner;
            for (std::size_t j = 0; j < 8; ++j) inner.emplace_back([&counts, i, j] { ++counts[i * 8 + j]; });
            ConcurrentJobs::run(std::move(inner));
        });
    }
    ConcurrentJobs::run(std::move(outer));
    for (const auto& count : counts) EXPECT_EQ(count.load(), 1);
}

TEST(ConcurrentJobs, RethrowsTheFirstFailureAfterEveryJobFinished)
{
    std::atomic<int> finished = 0;
    std::vector<ConcurrentJobs::Job> jobs;
    jobs.emplace_back([&] { ++finished; });
    jobs.emplace_back([] { throw std::runtime_error("second"); });
    jobs.emplace_back([&] { ++finished; });
    jobs.emplace_back([] { throw std::logic_error("fourth"); });
    try {
        ConcurrentJobs::run(std::move(jobs));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "second");
    }
    EXPECT_EQ(finished.load(), 2);
    EXPECT_NO_THROW(ConcurrentJobs::run({}));
}

} // namespace
} // namespace tandril
