/*
 * Checks the stored choice of repository and worktree, in which either part may be missing. Strict
 * decoding throws on a repository ID of the wrong form, while the keywise reader drops a bad part,
 * names it and keeps the other.
 */
#include "core/WorkspaceSelection.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

TEST(WorkspaceSelectionTest, BothKeysAreOptionalAndRoundTrip)
{
    const auto id = Uuid::random();
    const WorkspaceSelection full{id, std::string("/wt/app-1")};
    EXPECT_EQ(decodeJson<WorkspaceSelection>(toJson(full)), full);
    EXPECT_EQ(toJson(full).at("repositoryID"), id.toString());
    EXPECT_EQ(decodeJson<WorkspaceSelection>(Json::object()), WorkspaceSelection{});
    // An empty part is left out of the JSON instead of being written as null.
    EXPECT_FALSE(toJson(WorkspaceSelection{}).contains("worktreeID"));
    EXPECT_THROW(decodeJson<WorkspaceSelection>(Json{{"repositoryID", "not a uuid"}}), JsonDecodingError);
}

// A stored selection edited by hand loses only the key that does not decode.
TEST(WorkspaceSelectionTest, StoredTextDecodesKeyByKey)
{
    const auto id = Uuid::random();
    WorkspaceSelection whole{id, std::string("/wt/a")};
    // The parts are judged separately, so a worktree outlives a repository ID that was dropped.
    WorkspaceSelection worktreeOnly;
    worktreeOnly.worktreeID = "/wt/a";
    WorkspaceSelection repositoryOnly;
    repositoryOnly.repositoryID = id;
    const struct {
        std::string text;
        WorkspaceSelection value;
        std::vector<std::string> dropped;
    } cases[] = {
        {toJson(whole).dump(), whole, {}},
        {"{\"repositoryID\": 5, \"worktreeID\": \"/wt/a\"}", worktreeOnly,
         {"repositoryID: Expected to decode String but found integer instead."}},
        {"{\"repositoryID\": \"" + id.toString() + "\", \"worktreeID\": [\"/wt/a\"]}", repositoryOnly,
         {"worktreeID: Expected to decode String but found array instead."}},
        {"{}", WorkspaceSelection{}, {}},
    };
    // An empty object reports no loss, since absent keys are valid here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeWorkspaceSelectionFieldwise(c.text);
        EXPECT_EQ(decoded.value, c.value);
        EXPECT_EQ(decoded.dropped, c.dropped);
    }
    // An array has no keys to rescue, so this reader throws as well.
    EXPECT_THROW(decodeWorkspaceSelectionFieldwise("[5]"), JsonDecodingError);
}

} // namespace
} // namespace tandril
