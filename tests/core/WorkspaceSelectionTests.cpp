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
    EXPECT_FALSE(toJson(WorkspaceSelection{}).contains("worktreeID"));
    EXPECT_THROW(decodeJson<WorkspaceSelection>(Json{{"repositoryID", "not a uuid"}}), JsonDecodingError);
}

} // namespace
} // namespace tandril
