#include "app/workspace/HostingRemoteLookahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;

// A git stand-in: counts the questions per path, answers with the path as the repository,
// fails for "/bad" and holds "/slow" until released.
struct FakeRemotes {
    std::mutex mutex;
    std::map<std::string, int> asked;
    std::atomic<bool> released{false};

    HostingRemoteLookahead::Lookup lookup()
    {
        return [this](const std::string& path, std::stop_token) -> std::optional<HostingRemote> {
            {
                std::lock_guard lock(mutex);
                ++asked[path];
            }
            if (path == "/slow") {
                while (!released) std::this_thread::sleep_for(1ms);
            }
            if (path == "/bad") throw std::runtime_error("no remote");
            return HostingRemote{"github.com", path, "main"};
        };
    }
    int count(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return asked[path];
    }
};

bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
    return condition();
}

TEST(HostingRemoteLookahead, PreparedAnswersAreTakenOnceAndOnlyForTheStateTheyWerePreparedFor)
{
    FakeRemotes git;
    HostingRemoteLookahead lookahead(git.lookup());
    auto lookup = lookahead.lookup();
    lookahead.prepare({{"/a", "main 1"}, {"/b", "main 1"}, {"/bad", "main 1"}});
    ASSERT_TRUE(waitFor([&] { return lookahead.lookupCount() == 3; }));

    // Taken without asking git again, errors included.
    EXPECT_EQ(lookup("/a", {})->repository, "/a");
    EXPECT_EQ(lookup("/b", {})->repository, "/b");
    EXPECT_THROW(lookup("/bad", {}), std::runtime_error);
    EXPECT_EQ(lookahead.lookupCount(), 3u);
    // Taken once: asked again, git answers.
    EXPECT_EQ(lookup("/a", {})->repository, "/a");
    EXPECT_EQ(git.count("/a"), 2);

    // The same state is not prepared twice; a new one is, and replaces what was prepared.
    lookahead.prepare({{"/a", "main 1"}, {"/b", "main 2"}});
    ASSERT_TRUE(waitFor([&] { return git.count("/b") == 2; }));
    EXPECT_EQ(git.count("/a"), 2);

    // The run ended: what nobody took is dropped, and git is asked.
    lookahead.finishRun();
    EXPECT_EQ(lookup("/b", {})->repository, "/b");
    EXPECT_EQ(git.count("/b"), 3);
    // An unprepared worktree is simply asked.
    EXPECT_EQ(lookup("/c", {})->repository, "/c");
    EXPECT_EQ(git.count("/c"), 1);
}

TEST(HostingRemoteLookahead, AWorktreeBeingPreparedIsWaitedForNotAskedTwice)
{
    FakeRemotes git;
    HostingRemoteLookahead lookahead(git.lookup(), 1);
    auto lookup = lookahead.lookup();
    lookahead.prepare({{"/slow", "s"}, {"/queued", "s"}});
    ASSERT_TRUE(waitFor([&] { return git.count("/slow") == 1; }));

    auto waiting = std::async(std::launch::async, [&] { return lookup("/slow", {}); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    git.released = true;
    EXPECT_EQ(waiting.get()->repository, "/slow");
    EXPECT_EQ(git.count("/slow"), 1);

    // Stopped (the window is no longer seen): nothing prepared is left, and git answers.
    lookahead.prepare({{"/slow", "t"}});
    ASSERT_TRUE(waitFor([&] { return git.count("/slow") == 2; }));
    lookahead.stop();
    EXPECT_EQ(lookup("/slow", {})->repository, "/slow");
    EXPECT_EQ(git.count("/slow"), 3);
}

} // namespace
} // namespace tandril
