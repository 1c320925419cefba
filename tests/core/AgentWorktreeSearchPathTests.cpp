/*
 * Pins how a search path entry is stored and how it decides that a worktree lies under it. An
 * absolute path is reduced to one plain form when the entry is built, and containment, equality
 * and hashing are checked against that form. Text without a leading slash is kept as written, and
 * the entries of that kind tried here contain nothing.
 */
#include "core/AgentWorktreeSearchPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_set>

using namespace tandril;

TEST(AgentWorktreeSearchPath, NormalizesAbsolutePathsOnly)
{
    struct Case {
        const char* given;
        const char* stored;
    };
    const Case cases[] = {
        {"//Users/me/agents/./wt/../", "/Users/me/agents"},
        {"/a/b/", "/a/b"},
        {"/", "/"},
        {"/..", "/"},
        {"~/agents", "~/agents"},
        {"~/agents/../x/", "~/agents/../x/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentWorktreeSearchPath(c.given).path, c.stored) << c.given;
        // Decoding has to normalize just as the constructor does, or an entry read from a file
        // would differ from the same entry built in code.
        auto decoded = decodeJson<AgentWorktreeSearchPath>(Json{{"path", c.given}});
        EXPECT_EQ(decoded.path, c.stored) << c.given;
        EXPECT_EQ(toJson(decoded), (Json{{"path", c.stored}}));
    }
    EXPECT_THROW(decodeJsonText<AgentWorktreeSearchPath>("{}"), JsonDecodingError);
    auto list = decodeJsonText<std::vector<AgentWorktreeSearchPath>>(R"([{"path":"/a/"},{"path":"~/b"}])");
    EXPECT_EQ(list, (std::vector<AgentWorktreeSearchPath>{AgentWorktreeSearchPath("/a"), AgentWorktreeSearchPath("~/b")}));
}

TEST(AgentWorktreeSearchPath, ContainsWholeComponentsOnly)
{
    struct Case {
        const char* entry;
        const char* worktree;
        bool contained;
    };
    // "/a/bc" begins with the text "/a/b" but has another second component, so it is outside.
    // "/a/b/../c" becomes "/a/c" before the comparison and is outside as well.
    const Case cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b", "/a/b/", true},
        {"/a/b", "/a/b/c", true},
        {"/a/b", "/a/b/c/../d", true},
        {"/a/b", "//a//b/c", true},
        {"/a/b", "/a/bc", false},
        {"/a/b", "/a", false},
        {"/a/b", "/A/b", false},
        {"/a/b", "/a/b/../c", false},
        {"/", "/anything/at/all", true},
        {"/", "/", true},
        {"~/agents", "~/agents/wt", false},
        {"", "/a", false},
        {"/", "relative/wt", true}, // read against the current folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentWorktreeSearchPath(c.entry).contains(c.worktree), c.contained) << c.entry << " " << c.worktree;
    }
}

TEST(AgentWorktreeSearchPath, RelativeWorktreePathsStartAtTheCurrentFolder)
{
    const AgentWorktreeSearchPath here(std::filesystem::current_path().string());
    EXPECT_TRUE(here.contains("wt"));
    EXPECT_TRUE(here.contains("./wt/../other"));
    EXPECT_FALSE(AgentWorktreeSearchPath("/nonexistent-agent-folder").contains("wt"));
}

TEST(AgentWorktreeSearchPath, EqualEntriesHashAlike)
{
    // The first two entries both store "/a/b" and collapse into one, which leaves two.
    std::unordered_set<AgentWorktreeSearchPath> entries{AgentWorktreeSearchPath("/a/b/"),
                                                        AgentWorktreeSearchPath("//a/./b"),
                                                        AgentWorktreeSearchPath("~/b")};
    EXPECT_EQ(entries.size(), 2u);
}
