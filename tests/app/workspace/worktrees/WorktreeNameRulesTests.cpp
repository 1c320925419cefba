/*
 * Pins down the naming rules for new worktrees and the request that confirms deleting one. Branch
 * and folder names are validated by separate functions that disagree on purpose in places, and a
 * folder name is suggested from the chosen reference. The deletion tests build snapshots directly,
 * so no repository is touched.
 */
#include "app/workspace/worktrees/WorktreeDeletionRequest.h"
#include "app/workspace/worktrees/WorktreeNameRules.h"

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::WorktreeNameRules;

TEST(WorktreeNameRules, BranchNames)
{
    for (const char* accepted : {"feature/login", "fix-42", "a.b", "release/1.0", "a@b", "fonctionnalité/été", ""}) {
        EXPECT_TRUE(isValidBranchName(accepted)) << accepted;
    }
    // The dot and ".lock" rules hold for each part between slashes, hence "feature/.x" and
    // "feature.lock/x". The "\x7f" literal is split because the b after it would otherwise be read
    // as another hex digit.
    for (const char* rejected :
         {"-x", "/x", "x/", "x.", "a..b", "a@{b", "a//b", "@", ".hidden", "feature/.x", "x.lock", "feature.lock/x",
          "a\tb", "a\nb", "a\x7f" "b", "a b", "a~b", "a^b", "a:b", "a?b", "a*b", "a[b", "a\\b"}) {
        EXPECT_FALSE(isValidBranchName(rejected)) << rejected;
    }
}

TEST(WorktreeNameRules, FolderNames)
{
    // Spaces and "a..b" are fine in a folder though not in a branch; dots are refused only when
    // "." or ".." is a whole path part.
    for (const char* accepted : {"login", "feature/login", "a..b", "my folder", "été"}) {
        EXPECT_TRUE(isValidFolderName(accepted)) << accepted;
    }
    // Unlike a branch name, a folder name may not be empty.
    for (const char* rejected : {"/abs", "a//b", "trailing/", ".", "..", "a/./b", "a/../b", "", "a\tb",
                                 "zero\u200bwidth", "a/b\x01"}) {
        EXPECT_FALSE(isValidFolderName(rejected)) << rejected;
    }
}

TEST(WorktreeNameRules, LocalBranchNamesAndSuggestedFolders)
{
    // The first part is dropped, after skipping a leading slash. Just one separator goes with it,
    // so "origin//x" gives "/x", and a name with nothing after the slash comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"origin/feature/x", "feature/x"}, {"origin", "origin"}, {"/origin/x", "x"},
        {"origin/", "origin/"},            {"origin//x", "/x"},   {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(localBranchName(name), expected) << name;

    EXPECT_EQ(suggestedFolderName({"feature/login", WorktreeReferenceKind::local, {}}), "login");
    EXPECT_EQ(suggestedFolderName({"origin/feature/login", WorktreeReferenceKind::remote, {}}), "login");
    EXPECT_EQ(suggestedFolderName({"main", WorktreeReferenceKind::local, {}}), "main");
    EXPECT_EQ(suggestedFolderName({"upstream/team/a/b", WorktreeReferenceKind::remote, {}}), "b");
    // No part has any text, so the name itself is returned.
    EXPECT_EQ(suggestedFolderName({"//", WorktreeReferenceKind::local, {}}), "//");
}

TEST(WorktreeDeletionRequest, PrimaryIsRefusedAndDirtyAsksForForce)
{
    Repository repository(Uuid::random(), "app", "/repos/app");
    WorktreeSnapshot primary("/repos/app", "main", "abc", GitStatus{}, true);
    // The true passed above marks the primary worktree, for which make returns no request.
    EXPECT_FALSE(WorktreeDeletionRequest::make(primary, repository));

    GitStatus dirtyStatus;
    dirtyStatus.changedCount = 2;
    dirtyStatus.isKnown = true;
    WorktreeSnapshot dirty("/wt/app/feature-login", "feature/login", "abc", dirtyStatus, false);
    const auto dirtyRequest = WorktreeDeletionRequest::make(dirty, repository);
    ASSERT_TRUE(dirtyRequest);
    EXPECT_TRUE(dirtyRequest->isDirty);
    // The path identifies the request.
    EXPECT_EQ(dirtyRequest->id(), "/wt/app/feature-login");
    // Named by the folder, not the branch.
    EXPECT_TRUE(dirtyRequest->alertTitle().contains("feature-login"));
    EXPECT_FALSE(dirtyRequest->alertTitle().contains("feature/login"));

    WorktreeSnapshot clean("/wt/app/tidy", "tidy", "abc", GitStatus{}, false);
    const auto cleanRequest = WorktreeDeletionRequest::make(clean, repository);
    ASSERT_TRUE(cleanRequest);
    EXPECT_FALSE(cleanRequest->isDirty);
    // The message has to differ when uncommitted changes would be lost.
    EXPECT_NE(cleanRequest->alertMessage(), dirtyRequest->alertMessage());
}
