/*
 * Tests the plain values that carry a worktree creation from its preparation to the request,
 * together with the repository selection and resolution values. A preparation holds references and
 * derives the branches from them; a request pairs one branch operation with a destination. The
 * tests fix the exact JSON, the error kind for unusable input, and equality and hashing across the
 * fields.
 */
#include "core/RepositoryResolution.h"
#include "core/RepositorySelection.h"
#include "core/WorktreeCreationPreparation.h"
#include "core/WorktreeCreationRequest.h"
#include "core/WorktreeReference.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tandril;

namespace {

// Fails the test when decoding succeeds or reports another kind. ADD_FAILURE records the failure
// without ending the test, and an exception of a different type passes by the catch and is
// reported by GoogleTest itself.
template <class T>
void expectDecodingFails(const char* text, JsonDecodingError::Kind kind)
{
    try {
        decodeJsonText<T>(text);
        ADD_FAILURE() << "decoded " << text;
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), kind) << text << ": " << error.what();
    }
}

} // namespace

TEST(WorktreeReference, Identifiers)
{
    struct Case {
        WorktreeReferenceKind kind;
        const char* name;
        const char* id;
    };
    // The kind in front keeps a local branch named origin/main apart from the remote one. The name
    // is appended unescaped, and as neither kind text holds a colon, the first colon still ends
    // the prefix in local:a:b.
    const Case cases[] = {
        {WorktreeReferenceKind::local, "main", "local:main"},
        {WorktreeReferenceKind::remote, "origin/main", "remote:origin/main"},
        {WorktreeReferenceKind::local, "origin/main", "local:origin/main"},
        {WorktreeReferenceKind::local, "a:b", "local:a:b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((WorktreeReference{c.name, c.kind, std::nullopt}.id()), c.id);
    }
}

TEST(WorktreeReference, JsonRoundTripsAndOmitsAbsentPath)
{
    struct Case {
        WorktreeReference reference;
        const char* json;
    };
    const Case cases[] = {
        {{"main", WorktreeReferenceKind::local, "/w/main"}, R"({"checkedOutWorktreePath":"/w/main","kind":"local","name":"main"})"},
        {{"origin/x", WorktreeReferenceKind::remote, std::nullopt}, R"({"kind":"remote","name":"origin/x"})"},
    };
    for (const auto& c : cases) {
        // The comparison is on text, so key order matters: keys come out alphabetically, not in
        // field order.
        EXPECT_EQ(toJson(c.reference).dump(), c.json);
        EXPECT_EQ(decodeJsonText<WorktreeReference>(c.json), c.reference);
    }
    // For the optional path, null means the same as a missing key.
    EXPECT_FALSE(decodeJsonText<WorktreeReference>(R"({"kind":"local","name":"a","checkedOutWorktreePath":null})")
                     .isCheckedOut());
    EXPECT_TRUE(decodeJsonText<WorktreeReference>(R"({"kind":"local","name":"a","checkedOutWorktreePath":"/w"})")
                    .isCheckedOut());
    // Three failures are told apart: a raw value in the wrong case is corrupt data, a missing
    // required key is not found, and null under a required key is a missing value.
    expectDecodingFails<WorktreeReference>(R"({"kind":"Local","name":"a"})", JsonDecodingError::Kind::dataCorrupted);
    expectDecodingFails<WorktreeReference>(R"({"name":"a"})", JsonDecodingError::Kind::keyNotFound);
    expectDecodingFails<WorktreeReference>(R"({"kind":"local","name":null})", JsonDecodingError::Kind::valueNotFound);
    EXPECT_EQ(WorktreeReferenceKindFromRawValue("remote"), WorktreeReferenceKind::remote);
    EXPECT_EQ(WorktreeReferenceKindFromRawValue("tag"), std::nullopt);
}

TEST(WorktreeCreationBranch, JsonAndIdentity)
{
    WorktreeCreationBranch branch{"feature", std::nullopt};
    EXPECT_EQ(toJson(branch).dump(), R"({"name":"feature"})");
    // A branch carries no kind, so its id is the bare name, unlike that of a reference.
    EXPECT_EQ(branch.id(), "feature");
    EXPECT_FALSE(branch.isCheckedOut());
    auto decoded = decodeJsonText<WorktreeCreationBranch>(R"({"name":"b","checkedOutWorktreePath":"/w/b"})");
    EXPECT_EQ(decoded, (WorktreeCreationBranch{"b", "/w/b"}));
    EXPECT_TRUE(decoded.isCheckedOut());
    expectDecodingFails<WorktreeCreationBranch>(R"({"checkedOutWorktreePath":"/w"})", JsonDecodingError::Kind::keyNotFound);
}

TEST(WorktreeCreationPreparation, BranchesAreTheLocalReferencesInOrder)
{
    // The remote entry between two local ones shows that filtering keeps the order. The checkout
    // path is carried over, and the starting point main is not added as a branch.
    WorktreeCreationPreparation preparation{"/repo", "main",
                                            {{"a", WorktreeReferenceKind::local, "/w/a"},
                                             {"origin/a", WorktreeReferenceKind::remote, std::nullopt},
                                             {"b", WorktreeReferenceKind::local, std::nullopt}},
                                            "/worktrees/repo",
                                            BrakelConfigurationLoad::Absent{}};
    EXPECT_EQ(preparation.branches(),
              (std::vector<WorktreeCreationBranch>{{"a", "/w/a"}, {"b", std::nullopt}}));
}

TEST(WorktreeCreationPreparation, JsonNeedsEveryKey)
{
    WorktreeCreationPreparation preparation{"/repo", "origin/main",
                                            {{"a", WorktreeReferenceKind::local, "/w/a"}},
                                            "/worktrees/repo",
                                            BrakelConfigurationLoad::Invalid{"/repo/.brakelrc", "broken"}};
    // The configuration state is nested under its case name, here invalid, with its message and
    // path inside.
    Json json = toJson(preparation);
    EXPECT_EQ(json.dump(),
              R"({"brakelConfiguration":{"invalid":{"message":"broken","path":"/repo/.brakelrc"}},)"
              R"("commandDirectoryPath":"/repo","defaultStartingPoint":"origin/main",)"
              R"("destinationDirectoryPath":"/worktrees/repo",)"
              R"("references":[{"checkedOutWorktreePath":"/w/a","kind":"local","name":"a"}]})");
    EXPECT_EQ(decodeJson<WorktreeCreationPreparation>(json), preparation);
    for (const char* key : {"brakelConfiguration", "commandDirectoryPath", "defaultStartingPoint",
                            "destinationDirectoryPath", "references"}) {
        Json without = json;
        without.erase(key);
        EXPECT_THROW(decodeJson<WorktreeCreationPreparation>(without), JsonDecodingError) << key;
    }
}

TEST(WorktreeBranchOperation, CasesDifferEvenWithEqualPayloadTexts)
{
    using Operation = WorktreeBranchOperation;
    // The case is part of the value: Create and Track hold the same two texts here and must still
    // differ, or one operation could stand in for the other as a set key.
    Operation create = Operation::Create{"x", "main"};
    Operation track = Operation::Track{"x", "main"};
    EXPECT_NE(create, track);
    EXPECT_EQ(create, (Operation::Create{"x", "main"}));
    EXPECT_NE(create, (Operation::Create{"x", "dev"}));
    std::unordered_set<Operation> set{create, track, Operation::CheckoutExisting{"x"}, Operation::Create{"x", "main"}};
    EXPECT_EQ(set.size(), 3u);
    std::hash<Operation> hash;
    // Stricter than hashing in general, where unequal values may collide: the case itself has to
    // enter the hash.
    EXPECT_NE(hash(create), hash(track));

    WorktreeCreationRequest request{Operation::CheckoutExisting{"feature"}, "/w/feature"};
    EXPECT_EQ(request, (WorktreeCreationRequest{Operation::CheckoutExisting{"feature"}, "/w/feature"}));
    EXPECT_NE(request, (WorktreeCreationRequest{Operation::CheckoutExisting{"feature"}, "/w/other"}));
}

TEST(RepositorySelection, JsonNeedsBothPaths)
{
    RepositorySelection selection{"/repo", "/repo-wt"};
    EXPECT_EQ(toJson(selection).dump(), R"({"repositoryPath":"/repo","worktreePath":"/repo-wt"})");
    EXPECT_EQ(decodeJsonText<RepositorySelection>(R"({"repositoryPath":"/repo","worktreePath":"/repo-wt"})"), selection);
    // Neither path has a fallback: a missing one and a null one both fail, with different error
    // kinds.
    expectDecodingFails<RepositorySelection>(R"({"repositoryPath":"/repo"})", JsonDecodingError::Kind::keyNotFound);
    expectDecodingFails<RepositorySelection>(R"({"repositoryPath":"/repo","worktreePath":null})",
                                             JsonDecodingError::Kind::valueNotFound);
}

TEST(RepositoryResolution, JsonWithOptionalSelectedWorktree)
{
    RepositoryLocation location{"/p/p.git", "/p", std::nullopt, RepositoryStorage::bare, BrakelMetadata{}};
    RepositoryResolution resolution{"p", location, std::nullopt};
    Json json = toJson(resolution);
    EXPECT_FALSE(json.contains("selectedWorktreePath"));
    EXPECT_EQ(json["location"], toJson(location));
    EXPECT_EQ(decodeJson<RepositoryResolution>(json), resolution);
    resolution.selectedWorktreePath = "/p/main";
    EXPECT_EQ(decodeJson<RepositoryResolution>(toJson(resolution)), resolution);
    // An explicit null reads back as no selection, just like the absent key.
    Json nulled = toJson(resolution);
    nulled["selectedWorktreePath"] = nullptr;
    EXPECT_EQ(decodeJson<RepositoryResolution>(nulled).selectedWorktreePath, std::nullopt);
    for (const char* key : {"name", "location"}) {
        // The copied JSON was taken before a worktree was selected, so each failure comes from the
        // erased key and not from the optional one.
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(decodeJson<RepositoryResolution>(missing), JsonDecodingError) << key;
    }
}

TEST(WorktreeCreationValues, HashOverEveryField)
{
    using Operation = WorktreeBranchOperation;
    // The last request repeats the first; the others differ from it in the operation case or the
    // path alone. Duplicates collapse reliably only when equal values also hash alike, so a field
    // that enters the hash must take part in equality too.
    std::unordered_set<WorktreeCreationRequest> requests{
        {Operation::Create{"x", "main"}, "/w/x"}, {Operation::Track{"x", "main"}, "/w/x"},
        {Operation::Create{"x", "main"}, "/w/y"}, {Operation::Create{"x", "main"}, "/w/x"}};
    EXPECT_EQ(requests.size(), 3u);

    // Swapped paths are a different selection, so the two fields must not be treated as
    // interchangeable.
    std::unordered_set<RepositorySelection> selections{{"/r", "/w"}, {"/w", "/r"}, {"/r", "/w"}};
    EXPECT_EQ(selections.size(), 2u);

    RepositoryResolution resolution{"p", RepositoryLocation::singlePath("/p"), std::nullopt};
    RepositoryResolution selecting = resolution;
    selecting.selectedWorktreePath = "/p";
    std::unordered_set<RepositoryResolution> resolutions{resolution, selecting, resolution};
    EXPECT_EQ(resolutions.size(), 2u);

    WorktreeCreationPreparation preparation{"/repo", "main", {{"a", WorktreeReferenceKind::local, std::nullopt}},
                                            "/worktrees/repo", BrakelConfigurationLoad::Absent{}};
    // Each variant changes one thing, the kind of a nested reference or the configuration case, so
    // both have to reach the comparison.
    WorktreeCreationPreparation remote = preparation;
    remote.references.front().kind = WorktreeReferenceKind::remote;
    WorktreeCreationPreparation loaded = preparation;
    loaded.brakelConfiguration = BrakelConfigurationLoad::Loaded{BrakelConfiguration{}};
    std::unordered_set<WorktreeCreationPreparation> preparations{preparation, remote, loaded, preparation};
    EXPECT_EQ(preparations.size(), 3u);
}
