#include "support/FakeSecurityScopedResources.h"
#include "core/OrderedMove.h"
#include "core/Repository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unordered_set>

using namespace tandril;

namespace {

const char* const repositoryId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

Repository decodeRepository(const std::string& text) { return decodeJsonText<Repository>(text); }

JsonDecodingError::Kind decodingErrorKind(const std::string& text)
{
    try {
        decodeRepository(text);
    } catch (const JsonDecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded without error: " << text;
    return JsonDecodingError::Kind::dataCorrupted;
}

Repository bareBrakelRepository()
{
    RepositoryLocation location{"/p/proj/proj.git", "/p/proj", std::nullopt, RepositoryStorage::bare,
                                BrakelMetadata{"/p/proj/.brakelrc"}};
    return Repository(Uuid::fromString(repositoryId), "proj", location, Bytes{1, 2, 3});
}

} // namespace

TEST(RepositoryJson, LegacyRecordWithPathOnlyGivesSinglePathLocation)
{
    auto repository = decodeRepository(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"app","path":"/src/app"})");
    EXPECT_EQ(repository.id, Uuid::fromString(repositoryId));
    EXPECT_EQ(repository.name, "app");
    EXPECT_EQ(repository.location,
              (RepositoryLocation{"/src/app", "/src/app", "/src/app", RepositoryStorage::standard, std::nullopt}));
    EXPECT_FALSE(repository.bookmarkData);
    EXPECT_EQ(repository, Repository(Uuid::fromString(repositoryId), "app", std::string("/src/app")));

    // Written back in the current form: a location, never "path", no bookmark key.
    Json written = toJson(repository);
    EXPECT_EQ(written, Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"app",
        "location":{"gitCommonDirectoryPath":"/src/app","projectRootPath":"/src/app",
                    "primaryWorktreePath":"/src/app","storage":"standard"}})"));
}

TEST(RepositoryJson, LocationWinsOverPathAndNullLocationFallsBackToPath)
{
    const std::string location =
        R"({"gitCommonDirectoryPath":"/r/.git","projectRootPath":"/r","primaryWorktreePath":"/r","storage":"standard"})";
    auto both = decodeRepository(R"({"id":")" + std::string(repositoryId) + R"(","name":"r","path":"/old","location":)" +
                                 location + "}");
    EXPECT_EQ(both.location.gitCommonDirectoryPath, "/r/.git");
    EXPECT_EQ(both.path(), "/r");

    auto nullLocation =
        decodeRepository(R"({"id":")" + std::string(repositoryId) + R"(","name":"r","location":null,"path":"/old"})");
    EXPECT_EQ(nullLocation.location, RepositoryLocation::singlePath("/old"));

    try {
        decodeRepository(R"({"id":")" + std::string(repositoryId) + R"(","name":"r"})");
        FAIL() << "a record with neither location nor path decoded";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.kind(), JsonDecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"path"});
    }
}

TEST(RepositoryJson, RoundTripsEveryFieldAndIgnoresUnknownKeys)
{
    Repository repository = bareBrakelRepository();
    Json written = toJson(repository);
    EXPECT_EQ(written["bookmarkData"], "AQID");
    EXPECT_EQ(written["location"]["storage"], "bare");
    EXPECT_FALSE(written["location"].contains("primaryWorktreePath"));
    EXPECT_EQ(written["location"]["brakel"], Json::parse(R"({"configurationPath":"/p/proj/.brakelrc"})"));
    EXPECT_EQ(decodeJson<Repository>(written), repository);

    written["somethingNew"] = 42;
    EXPECT_EQ(decodeJson<Repository>(written), repository);
}

TEST(RepositoryJson, BrakelWithoutConfigurationPathIsStillBrakel)
{
    Repository repository = bareBrakelRepository();
    repository.location.brakel = BrakelMetadata{};
    EXPECT_TRUE(repository.isBrakel());
    Json written = toJson(repository);
    EXPECT_EQ(written["location"]["brakel"], Json::object());
    EXPECT_EQ(decodeJson<Repository>(written), repository);

    repository.location.brakel.reset();
    EXPECT_FALSE(repository.isBrakel());
}

TEST(RepositoryJson, InvalidRecordsFail)
{
    const std::string id = std::string(R"("id":")") + repositoryId + R"(")";
    const std::string prefix = R"({"gitCommonDirectoryPath":"/r","projectRootPath":"/r",)";
    struct Case {
        const char* label;
        std::string text;
        JsonDecodingError::Kind kind;
    };
    const Case cases[] = {
        {"storage in other letter case", "{" + id + R"(,"name":"r","location":)" + prefix + R"("storage":"Bare"}})",
         JsonDecodingError::Kind::dataCorrupted},
        {"unknown storage", "{" + id + R"(,"name":"r","location":)" + prefix + R"("storage":"shallow"}})",
         JsonDecodingError::Kind::dataCorrupted},
        {"location without storage", "{" + id + R"(,"name":"r","location":{"gitCommonDirectoryPath":"/r","projectRootPath":"/r"}})",
         JsonDecodingError::Kind::keyNotFound},
        {"missing id", R"({"name":"r","path":"/r"})", JsonDecodingError::Kind::keyNotFound},
        {"malformed id", R"({"id":"not-a-uuid","name":"r","path":"/r"})", JsonDecodingError::Kind::dataCorrupted},
        {"null name", "{" + id + R"(,"name":null,"path":"/r"})", JsonDecodingError::Kind::valueNotFound},
        {"name of wrong type", "{" + id + R"(,"name":7,"path":"/r"})", JsonDecodingError::Kind::typeMismatch},
        {"bookmark not Base64", "{" + id + R"(,"name":"r","path":"/r","bookmarkData":"@@@"})",
         JsonDecodingError::Kind::dataCorrupted},
        {"brakel not an object", "{" + id + R"(,"name":"r","location":)" + prefix + R"("storage":"bare","brakel":"x"}})",
         JsonDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decodingErrorKind(c.text), c.kind);
    }
}

TEST(RepositoryJson, StorageRawValues)
{
    EXPECT_EQ(rawValue(RepositoryStorage::standard), "standard");
    EXPECT_EQ(rawValue(RepositoryStorage::bare), "bare");
    EXPECT_EQ(RepositoryStorageFromRawValue("bare"), RepositoryStorage::bare);
    EXPECT_EQ(RepositoryStorageFromRawValue("BARE"), std::nullopt);
}

TEST(Repository, EqualityAndHashCoverEveryField)
{
    Repository a = bareBrakelRepository();
    Repository b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Repository>{}(a), std::hash<Repository>{}(b));
    b.bookmarkData = Bytes{1, 2, 4};
    EXPECT_NE(a, b);
    b = a;
    b.location.brakel->configurationPath.reset();
    EXPECT_NE(a, b);

    std::unordered_set<Repository> set{a, b};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Repository, PathReadsAndWritesOnlyTheProjectRoot)
{
    Repository repository = bareBrakelRepository();
    repository.setPath("/moved/proj");
    EXPECT_EQ(repository.path(), "/moved/proj");
    EXPECT_EQ(repository.location.gitCommonDirectoryPath, "/p/proj/proj.git");
    EXPECT_EQ(repository.location.storage, RepositoryStorage::bare);
}

TEST(RepositoryBookmark, SubstituteFallsBackToProjectRootAndNeverStartsAccess)
{
    // The installed implementation on this platform: bytes of no bookmark of ours fall back to
    // the project root, and no access ever starts.
    Repository repository = bareBrakelRepository();
    EXPECT_EQ(repository.resolvedURL(), FileURL::directory("/p/proj"));
    EXPECT_FALSE(repository.startAccessingSecurityScopedResource());
    repository.stopAccessingSecurityScopedResource();
    Repository before = repository;
    EXPECT_FALSE(repository.refreshStaleBookmark());
    EXPECT_EQ(repository, before);
}

TEST(RepositoryBookmark, FolderBookmarksResolveWhileTheSameFolderIsThere)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("bookmarks-" + Uuid::random().toString());
    fs::create_directories(root / "proj");
    std::ofstream(root / "file") << "x";
    const std::string folder = (root / "proj").string();
    FolderBookmarks bookmarks;

    // Only an existing folder can be bookmarked.
    EXPECT_FALSE(bookmarks.makeBookmark(FileURL::directory((root / "missing").string()), 2048));
    EXPECT_FALSE(bookmarks.makeBookmark(FileURL::directory((root / "file").string()), 2048));
    EXPECT_FALSE(bookmarks.makeBookmark(FileURL::directory("relative/proj"), 2048));
    const auto bookmark = bookmarks.makeBookmark(FileURL::directory(folder), 2048);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmarks.resolveBookmark(*bookmark, 1024),
              (SecurityScopedResources::Resolution{FileURL::directory(folder), false}));
    for (const Bytes& garbage : {Bytes{}, Bytes{1, 2, 3}, Bytes(bookmark->begin(), bookmark->end() - 5)}) {
        EXPECT_FALSE(bookmarks.resolveBookmark(garbage, 1024));
    }

    // Through the installed implementation, the repository finds its folder by the bookmark.
    Repository repository(Uuid::random(), "proj", folder, bookmark);
    EXPECT_EQ(repository.resolvedURL(), FileURL::directory(folder));
    EXPECT_FALSE(repository.refreshStaleBookmark());

    // Moved away, or another folder put in its place: the bookmark no longer resolves.
    fs::rename(root / "proj", root / "moved");
    EXPECT_FALSE(bookmarks.resolveBookmark(*bookmark, 1024));
    fs::create_directories(root / "proj");
    EXPECT_FALSE(bookmarks.resolveBookmark(*bookmark, 1024));
    fs::remove_all(root);
}

TEST(RepositoryBookmark, WithoutBookmarkUsesProjectRootAndNeverResolves)
{
    ScopedFakeSecurityScopedResources fake;
    Repository repository(Uuid::random(), "r", std::string("/src/r/"));
    EXPECT_EQ(repository.resolvedURL(), (FileURL{"/src/r", true}));
    Repository before = repository;
    EXPECT_FALSE(repository.refreshStaleBookmark());
    EXPECT_EQ(repository, before);
    EXPECT_TRUE(fake->resolutionOptions().empty());
}

TEST(RepositoryBookmark, ResolvesAfreshOnEveryCallWithTheSecurityScopeOption)
{
    ScopedFakeSecurityScopedResources fake;
    Repository repository = bareBrakelRepository();
    EXPECT_EQ(repository.resolvedURL(), FileURL::directory("/p/proj")); // not resolvable yet
    fake->setResolution(Bytes{1, 2, 3}, FileURL::directory("/renamed/proj"), true);
    EXPECT_EQ(repository.resolvedURL(), FileURL::directory("/renamed/proj"));
    EXPECT_EQ(fake->resolutionOptions(), (std::vector<unsigned>{1024, 1024}));
    // Staleness does not change the stored value here.
    EXPECT_EQ(repository.path(), "/p/proj");
}

TEST(RepositoryBookmark, AccessBracketingStopsOnlyAfterAStartThatAnsweredTrue)
{
    ScopedFakeSecurityScopedResources fake;
    fake->setResolution(Bytes{1, 2, 3}, FileURL::directory("/real/proj"), false);
    Repository repository = bareBrakelRepository();
    {
        SecurityScopedAccess access(repository);
        EXPECT_FALSE(access.started());
    }
    EXPECT_EQ(fake->startedPaths(), std::vector<std::string>{"/real/proj"});
    EXPECT_TRUE(fake->stoppedPaths().empty());

    fake->setStartAnswer(true);
    {
        SecurityScopedAccess access(repository);
        EXPECT_TRUE(access.started());
        EXPECT_TRUE(fake->stoppedPaths().empty());
    }
    EXPECT_EQ(fake->startedPaths().size(), 2u);
    EXPECT_EQ(fake->stoppedPaths(), std::vector<std::string>{"/real/proj"});
}

TEST(RepositoryBookmark, RefreshStaleBookmark)
{
    struct Case {
        const char* label;
        bool resolves;
        bool stale;
        bool creates;
        bool changed;
    };
    const Case cases[] = {
        {"resolution fails", false, false, true, false},
        {"resolves, not stale (even at another path)", true, false, true, false},
        {"stale, creation fails", true, true, false, false},
        {"stale, renewed", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedFakeSecurityScopedResources fake;
        if (c.resolves) fake->setResolution(Bytes{1, 2, 3}, FileURL::directory("/moved/proj"), c.stale);
        if (c.creates) fake->setBookmarkToMake(Bytes{9, 9});
        Repository repository = bareBrakelRepository();
        const Repository before = repository;

        EXPECT_EQ(repository.refreshStaleBookmark(), c.changed);
        if (!c.changed) {
            EXPECT_EQ(repository, before);
            continue;
        }
        Repository expected = before;
        expected.location.projectRootPath = "/moved/proj";
        expected.bookmarkData = Bytes{9, 9};
        EXPECT_EQ(repository, expected);
        EXPECT_EQ(fake->creationOptions(), std::vector<unsigned>{2048});
        EXPECT_EQ(fake->bookmarkedURLs(), std::vector<FileURL>{FileURL::directory("/moved/proj")});
    }
}

TEST(OrderedMove, MovesLikeTheSidebarReorder)
{
    using List = std::vector<std::string>;
    struct Case {
        std::set<std::int64_t> offsets;
        std::int64_t destination;
        bool moved;
        List result;
    };
    const Case cases[] = {
        {{0}, 2, true, {"B", "A", "C", "D"}},
        {{1, 3}, 0, true, {"B", "D", "A", "C"}},
        {{0}, 4, true, {"B", "C", "D", "A"}},
        {{2}, 2, true, {"A", "B", "C", "D"}},
        {{2}, 3, true, {"A", "B", "C", "D"}},
        {{0, 2}, 4, true, {"B", "D", "A", "C"}},
        {{}, 1, false, {"A", "B", "C", "D"}},
        {{4}, 0, false, {"A", "B", "C", "D"}},
        {{-1}, 0, false, {"A", "B", "C", "D"}},
        {{0}, 5, false, {"A", "B", "C", "D"}},
        {{0}, -1, false, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        List list{"A", "B", "C", "D"};
        EXPECT_EQ(moveElements(list, c.offsets, c.destination), c.moved) << "destination " << c.destination;
        EXPECT_EQ(list, c.result) << "destination " << c.destination;
    }
}

TEST(OrderedMove, MoveRepositoriesReordersValues)
{
    std::vector<Repository> repositories;
    for (const char* name : {"a", "b", "c"}) repositories.emplace_back(Uuid::random(), name, std::string("/") + name);
    EXPECT_TRUE(moveRepositories(repositories, {2}, 0));
    EXPECT_EQ(repositories[0].name, "c");
    EXPECT_EQ(repositories[1].name, "a");
    EXPECT_FALSE(moveRepositories(repositories, {3}, 0));
}
