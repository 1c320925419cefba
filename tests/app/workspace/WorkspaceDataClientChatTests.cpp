/*
 * Runs the live WorkspaceDataClient on chat files written to a temporary home folder. Each test
 * redirects the environment first, writes the transcripts, creates the client, and then asks for
 * chats by worktree path. The environment has to be set before the client is created and used, so
 * that the host's own chats stay out of the results.
 */
#include "app/concurrency/Background.h"
#include "app/workspace/WorkspaceDataClient.h"

#include "services/chats/ChatTestSupport.h"
#include "support/EnvironmentOverride.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandril {
namespace {

using testing::EnvironmentOverride;

// Points HOME at a temporary folder for one test, with no XDG_CONFIG_HOME of the host's.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home) : home_("HOME", home), configuration_("XDG_CONFIG_HOME", std::nullopt) {}

private:
    EnvironmentOverride home_;
    EnvironmentOverride configuration_;
};

TEST(WorkspaceDataClientLive, ChatsComeFromOneIndexAndStoppedCallsHaveNoAnswer)
{
    testing::ChatHome home;
    HomeOverride override(home.path());
    // The transcript is tied to the worktree both by its folder name and by the cwd in its
    // content.
    home.write(".claude/projects/" + testing::claudeFolderName("/work/app") + "/s.jsonl",
               testing::jsonLines({{{"cwd", "/work/app"}}}));
    auto client = WorkspaceDataClient::live(std::make_shared<const GitService>(
        home / ".worktrees", "{repo}", [] { return GitService::Environment{}; }));

    auto table = client.chats({"/work/app"}, {}, false, {});
    ASSERT_EQ(table["/work/app"].size(), 1u);
    // The id is built from the provider and the file name: s.jsonl gives "claude-s".
    EXPECT_EQ(table["/work/app"][0].id, "claude-s");
    EXPECT_TRUE(client.chatWatchRoots().roots.count(home / ".claude/projects"));

    // The index keeps what it read: a new transcript shows once its path is reported.
    const auto added = home.write(".claude/projects/" + testing::claudeFolderName("/work/app") + "/t.jsonl",
                                  testing::jsonLines({{{"cwd", "/work/app"}}}));
    EXPECT_EQ(client.chats({"/work/app"}, {}, false, {})["/work/app"].size(), 1u);
    EXPECT_EQ(client.chats({"/work/app"}, {added}, false, {})["/work/app"].size(), 2u);

    std::stop_source stop;
    // The stop is requested before the calls, so they must throw and not return an empty table
    // that looks like a real answer.
    stop.request_stop();
    EXPECT_THROW(client.chats({"/work/app"}, {}, true, stop.get_token()), CancellationError);
    EXPECT_THROW(client.repositorySuggestions(stop.get_token()), CancellationError);
    // Without a stop the same call returns an empty list, so the exception above came from the
    // stop.
    EXPECT_TRUE(client.repositorySuggestions({}).empty());
}

// The live client finds VS Code chats where XDG_CONFIG_HOME puts VS Code's user data, and
// watches that folder.
TEST(WorkspaceDataClientLive, VSCodeChatsFollowXDGConfigHome)
{
    testing::ChatHome home;
    HomeOverride override(home.path());
    // Must come after HomeOverride, which unsets this variable and would otherwise undo the value.
    EnvironmentOverride configuration("XDG_CONFIG_HOME", home / "settings");
    const std::string storage = "settings/Code/User/workspaceStorage";
    // Links the storage folder abc to /work/app; the chat file beside it doesn't name the folder
    // itself.
    home.write(storage + "/abc/workspace.json", R"({"folder": "file:///work/app"})");
    home.write(storage + "/abc/chatSessions/one.json",
               Json{{"sessionId", "v1"}, {"requests", Json::array({{{"message", {{"text", "Hi"}}}}})}}.dump());
    auto client = WorkspaceDataClient::live(std::make_shared<const GitService>(
        home / ".worktrees", "{repo}", [] { return GitService::Environment{}; }));

    auto table = client.chats({"/work/app"}, {}, false, {});
    ASSERT_EQ(table["/work/app"].size(), 1u);
    EXPECT_EQ(table["/work/app"][0].provider, ChatSession::Provider::copilotVSCode);
    EXPECT_TRUE(client.chatWatchRoots().roots.count(home / storage));
}

} // namespace
} // namespace tandril
