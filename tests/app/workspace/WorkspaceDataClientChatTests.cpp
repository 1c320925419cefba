#include "app/concurrency/Background.h"
#include "app/workspace/WorkspaceDataClient.h"

#include "services/chats/ChatTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandril {
namespace {

// Points HOME at a temporary folder for one test and puts the old value back.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home)
    {
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride()
    {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> old_;
};

TEST(WorkspaceDataClientLive, ChatsComeFromOneIndexAndStoppedCallsHaveNoAnswer)
{
    testing::ChatHome home;
    HomeOverride override(home.path());
    home.write(".claude/projects/" + testing::claudeFolderName("/work/app") + "/s.jsonl",
               testing::jsonLines({{{"cwd", "/work/app"}}}));
    auto client = WorkspaceDataClient::live(std::make_shared<const GitService>(
        home / ".worktrees", "{repo}", [] { return GitService::Environment{}; }));

    auto table = client.chats({"/work/app"}, {}, false, {});
    ASSERT_EQ(table["/work/app"].size(), 1u);
    EXPECT_EQ(table["/work/app"][0].id, "claude-s");
    EXPECT_TRUE(client.chatWatchRoots().roots.count(home / ".claude/projects"));

    // The index keeps what it read: a new transcript shows once its path is reported.
    const auto added = home.write(".claude/projects/" + testing::claudeFolderName("/work/app") + "/t.jsonl",
                                  testing::jsonLines({{{"cwd", "/work/app"}}}));
    EXPECT_EQ(client.chats({"/work/app"}, {}, false, {})["/work/app"].size(), 1u);
    EXPECT_EQ(client.chats({"/work/app"}, {added}, false, {})["/work/app"].size(), 2u);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(client.chats({"/work/app"}, {}, true, stop.get_token()), CancellationError);
    EXPECT_THROW(client.repositorySuggestions(stop.get_token()), CancellationError);
    EXPECT_TRUE(client.repositorySuggestions({}).empty());
}

} // namespace
} // namespace tandril
