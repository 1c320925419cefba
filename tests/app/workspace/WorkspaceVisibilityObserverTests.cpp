/*
 * Drives a visibility observer with a hand-set platform and compares the whole list of reported
 * values after each change. A platform signal only marks an evaluation as pending; the event loop
 * has to turn before the observer reads the state and reports. The tests therefore change a field,
 * emit the matching signal, pump for a moment and then compare. A further test puts the observer
 * on a real widget window, and the last checks default environment values.
 */
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceVisibilityObserver.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using namespace std::chrono_literals;

// Setting a field tells the observer nothing by itself; the test must also emit the matching
// signal, as the real platform would.
class FakePlatform final : public WorkspaceVisibilityPlatform {
public:
    bool hasWindow() const override { return window; }
    bool isWindowExposed() const override { return exposed; }
    bool isWindowMinimized() const override { return minimized; }

    bool window = true;
    bool exposed = true;
    bool minimized = false;
};

class WorkspaceVisibilityObserverTest : public ::testing::Test {
protected:
    WorkspaceVisibilityObserverTest()
        : platform(new FakePlatform), observer(platform, [this](bool visible) { reports.push_back(visible); })
    {
    }
    // Lets the pending evaluation run.
    void turn() { testing::pumpFor(5ms); }

    // A plain pointer kept for changing the state and emitting signals; the fixture hands the
    // object to the observer and never deletes it itself.
    FakePlatform* platform;
    std::vector<bool> reports;
    // Declared after reports, so the list its callback writes to exists before the observer is
    // built and outlives it.
    WorkspaceVisibilityObserver observer;
};

TEST_F(WorkspaceVisibilityObserverTest, ReportsEachChangeOnceAfterABurstOfEvents)
{
    turn();
    EXPECT_EQ(reports, (std::vector<bool>{true})) << "the first judgement is always reported";

    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<bool> expected;
    };
    // The expected lists are cumulative, so the steps depend on their order. An unwanted duplicate
    // report would make the list of its step one entry too long.
    const Step steps[] = {
        {"covered", [&] { platform->exposed = false; emit platform->visibilityChanged(); }, {true, false}},
        {"uncovered", [&] { platform->exposed = true; emit platform->visibilityChanged(); }, {true, false, true}},
        {"minimised", [&] { platform->minimized = true; emit platform->visibilityChanged(); }, {true, false, true, false}},
        {"restored", [&] { platform->minimized = false; emit platform->visibilityChanged(); },
         {true, false, true, false, true}},
        {"sleep", [&] { emit platform->willSleep(); }, {true, false, true, false, true, false}},
        {"wake", [&] { emit platform->didWake(); }, {true, false, true, false, true, false, true}},
        // Hidden and shown again within one turn: the state is read when the evaluation runs.
        {"flicker", [&] {
             // The value is true before and after, so the expected list is the same as for "wake":
             // an evaluation that finds no change reports nothing.
             platform->exposed = false;
             emit platform->visibilityChanged();
             platform->exposed = true;
             emit platform->visibilityChanged();
         }, {true, false, true, false, true, false, true}},
        {"left the window", [&] { platform->window = false; emit platform->windowChanged(); },
         {true, false, true, false, true, false, true, false}},
    };
    for (const auto& step : steps) {
        step.change();
        turn();
        EXPECT_EQ(reports, step.expected) << step.name;
    }
}

TEST_F(WorkspaceVisibilityObserverTest, NothingIsReportedAfterDismantling)
{
    turn();
    platform->exposed = false;
    emit platform->visibilityChanged(); // pending when dismantled
    // Dismantling has to drop the evaluation already pending as well as ignore later signals;
    // either one would add a false to the list.
    observer.dismantle();
    emit platform->willSleep();
    turn();
    EXPECT_EQ(reports, (std::vector<bool>{true}));
}

TEST(QtWorkspaceVisibilityPlatform, FollowsTheWindowOfTheView)
{
    QWidget window;
    // The observer is given the child, not the window, so showing and hiding must be noticed
    // through the window that contains it. The parent deletes the child.
    auto* content = new QWidget(&window);
    std::vector<bool> reports;
    WorkspaceVisibilityObserver observer(new QtWorkspaceVisibilityPlatform(content),
                                         [&](bool visible) { reports.push_back(visible); });
    testing::pumpFor(5ms);
    EXPECT_EQ(reports, (std::vector<bool>{false})) << "a window never shown cannot be seen";
    window.show();
    // A real window becomes exposed some time after show(), so the test pumps up to five seconds
    // instead of one short turn.
    ASSERT_TRUE(testing::pumpUntil([&] { return reports.back(); }, 5000ms));
    window.hide();
    ASSERT_TRUE(testing::pumpUntil([&] { return !reports.back(); }, 5000ms));
}

TEST(WorkspaceEnvironmentValues, DefaultToHiddenAndRevisionZero)
{
    EXPECT_EQ(WorkspaceEnvironmentValues{}, (WorkspaceEnvironmentValues{false, 0}));
}

} // namespace
} // namespace tandril
