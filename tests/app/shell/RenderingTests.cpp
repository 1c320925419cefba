#include "app/ui/FrameThrottle.h"
#include "app/ui/Reactor.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/AppTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace tandril;
using tandril::testing::pumpUntil;

TEST(RenderScheduler, ManyChangesInOneTurnRenderOnce)
{
    int renders = 0;
    RenderScheduler scheduler([&] { ++renders; });
    scheduler.schedule();
    scheduler.schedule();
    scheduler.schedule();
    EXPECT_EQ(renders, 0);
    ASSERT_TRUE(pumpUntil([&] { return renders == 1; }));
    tandril::testing::pumpFor(std::chrono::milliseconds(10));
    EXPECT_EQ(renders, 1);
    scheduler.schedule();
    scheduler.renderNow(); // the pending render is served by this one
    tandril::testing::pumpFor(std::chrono::milliseconds(10));
    EXPECT_EQ(renders, 2);
}

// Results that arrive one turn at a time for a while render a few times, not once each; the
// first one after a quiet spell and any change the user makes render at once.
TEST(RenderScheduler, AStreamOfChangesRendersSpacedOut)
{
    using namespace std::chrono_literals;
    int renders = 0;
    RenderScheduler scheduler([&] { ++renders; });
    scheduler.scheduleStream();
    tandril::testing::pumpFor(2ms);
    ASSERT_EQ(renders, 1);

    int changes = 0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        scheduler.scheduleStream();
        ++changes;
        tandril::testing::pumpFor(3ms);
    }
    ASSERT_TRUE(pumpUntil([&] { return !scheduler.isScheduled(); }));
    EXPECT_GT(changes, 100);
    EXPECT_GE(renders, 3);  // the stream shows progress while it lasts
    EXPECT_LE(renders, 12); // frames of 16, 32, 64, 128, 256 ms, then 500 ms

    // Within the stream's last frame a user's change does not wait for it.
    const int before = renders;
    scheduler.scheduleStream();
    EXPECT_TRUE(scheduler.isScheduled());
    scheduler.schedule();
    tandril::testing::pumpFor(5ms);
    EXPECT_EQ(renders, before + 1);

    // After a quiet spell the next streamed change renders at once again.
    tandril::testing::pumpFor(RenderScheduler::longestFrame + 50ms);
    scheduler.scheduleStream();
    tandril::testing::pumpFor(5ms);
    EXPECT_EQ(renders, before + 2);
}

// Run output asks for an update with every batch: the view updates at most once a frame, and
// never on the stack of the request.
TEST(FrameThrottle, UpdatesAtMostOnceAFrameAndNeverInsideARequest)
{
    using namespace std::chrono_literals;
    int updates = 0;
    FrameThrottle throttle([&] { ++updates; });
    throttle.request();
    throttle.request();
    EXPECT_EQ(updates, 0);
    ASSERT_TRUE(pumpUntil([&] { return updates == 1; }));

    const auto began = std::chrono::steady_clock::now();
    int requests = 0;
    while (std::chrono::steady_clock::now() - began < 400ms) {
        throttle.request();
        ++requests;
        tandril::testing::pumpFor(1ms);
    }
    ASSERT_TRUE(pumpUntil([&] { return !throttle.isPending(); }));
    const auto frames = (std::chrono::steady_clock::now() - began) / FrameThrottle::frame;
    EXPECT_GT(requests, 100);
    EXPECT_GE(updates, 4); // the view keeps up with the stream
    EXPECT_LE(updates - 1, frames + 1);
}

// The last change of a stream that has grown its frame to the longest shows once the stream
// pauses, not a whole frame after the render before it.
TEST(RenderScheduler, AStreamThatPausesRendersItsLastChangeBeforeItsFrameEnds)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    int renders = 0;
    Clock::time_point renderedAt;
    RenderScheduler scheduler([&] {
        ++renders;
        renderedAt = Clock::now();
    });
    const auto end = Clock::now() + 1500ms;
    while (Clock::now() < end) {
        scheduler.scheduleStream();
        tandril::testing::pumpFor(3ms);
    }
    ASSERT_TRUE(pumpUntil([&] { return !scheduler.isScheduled(); }));

    // A frame of 500 ms has begun with this render; one more change, then nothing.
    const int before = renders;
    scheduler.scheduleStream();
    ASSERT_TRUE(pumpUntil([&] { return renders == before + 1; }));
    const auto frameBegan = renderedAt;
    scheduler.scheduleStream();
    ASSERT_TRUE(scheduler.isScheduled());
    ASSERT_TRUE(pumpUntil([&] { return renders == before + 2; }));
    EXPECT_LT(renderedAt - frameBegan, RenderScheduler::longestFrame - 100ms);

    // Changes that keep coming still wait for their frame.
    const int streamed = renders;
    const auto streamEnd = Clock::now() + 400ms;
    while (Clock::now() < streamEnd) {
        scheduler.scheduleStream();
        tandril::testing::pumpFor(3ms);
    }
    EXPECT_LE(renders - streamed, 2);
}

TEST(Reactor, HandlersRunOnChangesOnlyAndTasksRestartOnNewIdentities)
{
    int value = 1;
    std::string identity = "a";
    std::vector<std::string> events;
    std::vector<Task> started;
    {
        Reactor reactor;
        reactor.onChange<int>([&] { return value; },
                              [&](const int& before, const int& now) {
                                  events.push_back("value " + std::to_string(before) + "->" + std::to_string(now));
                              });
        reactor.task<std::string>([&] { return identity; }, [&](const std::string& id) {
            events.push_back("task " + id);
            started.emplace_back();
            return started.back();
        });
        reactor.evaluate();
        EXPECT_EQ(events, std::vector<std::string>{"task a"}) << "no handler for the first value";
        reactor.evaluate();
        EXPECT_EQ(events.size(), 1u);

        value = 2;
        identity = "b";
        reactor.evaluate();
        EXPECT_EQ(events, (std::vector<std::string>{"task a", "value 1->2", "task b"})) << "registration order";
        EXPECT_TRUE(started[0].isCancelled());
        EXPECT_FALSE(started[1].isCancelled());

        // Stopped (the window went away) and evaluated again (shown again): the task starts
        // afresh for the same identity; handlers keep their last value.
        reactor.stop();
        EXPECT_TRUE(started[1].isCancelled());
        reactor.evaluate();
        EXPECT_EQ(events.back(), "task b");
        EXPECT_EQ(started.size(), 3u);
        EXPECT_EQ(events.size(), 4u);
    }
    EXPECT_TRUE(started[1].isCancelled()) << "a reactor that goes away stops its tasks";
}
