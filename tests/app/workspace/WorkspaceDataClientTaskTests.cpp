#include "app/workspace/WorkspaceDataClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;

// A discovery that waits at a gate for the folder "/slow" and answers at once for any other.
struct GatedDiscovery {
    std::mutex mutex;
    std::condition_variable changed;
    bool slowStarted = false;
    bool released = false;

    WorkspaceDataClient::DiscoverInFolder discover()
    {
        return [this](const std::string& path, std::stop_token) {
            if (path == "/slow") {
                std::unique_lock lock(mutex);
                slowStarted = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
            WorkspaceDataClient::TaskDiscovery discovery;
            discovery.tasks.push_back({"build", TaskRunner::make, "make build", std::nullopt, std::nullopt});
            return discovery;
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

} // namespace

// Discoveries run beside each other: one worktree whose discovery takes long holds up no other.
TEST(WorkspaceDataClientTasks, ASlowDiscoveryHoldsUpNoOther)
{
    GatedDiscovery gate;
    const auto discoverTasks = WorkspaceDataClient::taskDiscovery(gate.discover());
    const Repository repository(Uuid::random(), "app", "/src/app");
    auto slow = std::async(std::launch::async, [&] { return discoverTasks(repository, "/slow", {}); });
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, 30s, [&] { return gate.slowStarted; }));
    }
    auto quick = std::async(std::launch::async, [&] { return discoverTasks(repository, "/quick", {}); });
    const bool quickEnded = quick.wait_for(30s) == std::future_status::ready;
    gate.release();
    ASSERT_TRUE(quickEnded) << "the second discovery waited for the first";
    ASSERT_TRUE(quick.get());
    ASSERT_TRUE(slow.get());

    // After a stop nothing is discovered.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(discoverTasks(repository, "/quick", stopped.get_token()));
}

} // namespace tandril
