/*
 * Checks that runInSequence starts one step at a time, and that its own task ends when the last
 * step ends or the remaining steps are dropped. Steps supplies three lambdas and keeps a copy of
 * each task it gave out, so a test ends a step by finishing that copy and then reads `started` to
 * see what ran.
 */
#include "app/concurrency/TaskSequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandril {
namespace {

// Three steps whose tasks the test ends by hand.
struct Steps {
    std::vector<std::string> started;
    std::vector<Task> tasks;

    std::vector<TaskStep> make()
    {
        std::vector<TaskStep> steps;
        for (const char* name : {"one", "two", "three"}) {
            // The lambda captures `this`, so the Steps object must stay in place until the
            // sequence has ended. The returned task is a copy that shares its state with the one
            // kept in `tasks`.
            steps.push_back([this, name] {
                started.push_back(name);
                tasks.emplace_back();
                return tasks.back();
            });
        }
        return steps;
    }
};

TEST(TaskSequence, EachStepStartsWhenTheOneBeforeHasEnded)
{
    QObject context;
    Steps steps;
    Task done = runInSequence(&context, steps.make());
    EXPECT_EQ(steps.started, std::vector<std::string>{"one"});
    steps.tasks[0].finish();
    EXPECT_EQ(steps.started, (std::vector<std::string>{"one", "two"}));
    // A cancelled step has ended too: the next one starts.
    steps.tasks[1].cancel();
    steps.tasks[1].finish();
    EXPECT_EQ(steps.started.size(), 3u);
    EXPECT_FALSE(done.isFinished());
    steps.tasks[2].finish();
    EXPECT_TRUE(done.isFinished());
    EXPECT_TRUE(runInSequence(&context, {}).isFinished());
}

TEST(TaskSequence, CancellingOrLosingTheContextStopsAfterTheRunningStep)
{
    QObject context;
    Steps cancelled;
    Task done = runInSequence(&context, cancelled.make());
    done.cancel();
    EXPECT_FALSE(done.isFinished()) << "the running step ends first";
    cancelled.tasks[0].finish();
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(cancelled.started.size(), 1u);

    auto owner = std::make_unique<QObject>();
    Steps orphaned;
    Task rest = runInSequence(owner.get(), orphaned.make());
    // The first step is still running here; its end must finish `rest` without starting step two.
    owner.reset();
    orphaned.tasks[0].finish();
    EXPECT_TRUE(rest.isFinished());
    EXPECT_EQ(orphaned.started.size(), 1u);
}

} // namespace
} // namespace tandril
