/*
 * Builds real repositories on disk and checks how a chosen folder is turned into a repository
 * location: a standard repository, a linked worktree, a bare repository, or a project folder with
 * a bare repository inside. The answer separates the repository's own paths from the worktree that
 * the chosen folder lies in, which is absent when the choice is in none. Later tests cover
 * refreshing a stored location, recognising folders that git has registered as worktrees, and the
 * JSON form of the result.
 */
#include "support/FifoWatchdog.h"
#include "support/GitTestRepository.h"

#include "core/PathForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace tandril;
using namespace tandril::testing;
namespace fs = std::filesystem;

class RepositoryResolutionTest : public ::testing::Test, public GitServiceFixture {
protected:
    // Hands back the error so that tests can compare it by value. The last return just satisfies
    // the signature: by then the test has already been marked as failed.
    GitError errorOf(const std::string& folder)
    {
        try {
            service.repositoryLocation(folder);
        } catch (const GitError& error) {
            return error;
        }
        ADD_FAILURE() << "resolved " << folder;
        return GitError::rootWorktreeNotFound();
    }
};

TEST_F(RepositoryResolutionTest, StandardRepositoryTopAndTrailingSlash)
{
    std::string repo = sandbox.makeRepository("app");
    sandbox.write(repo + "/.brakelrc", "{}");
    // Three spellings of one folder must give identical paths, because these strings are compared
    // with others. A trailing slash or "/./" that survived would make one repository look like
    // two.
    for (const std::string& chosen : {repo, repo + "/", repo + "/./"}) {
        auto resolution = service.repositoryLocation(chosen);
        EXPECT_EQ(resolution.name, "app");
        EXPECT_EQ(resolution.location.gitCommonDirectoryPath, repo + "/.git");
        EXPECT_EQ(resolution.location.projectRootPath, repo);
        EXPECT_EQ(resolution.location.primaryWorktreePath, repo);
        EXPECT_EQ(resolution.location.storage, RepositoryStorage::standard);
        EXPECT_EQ(resolution.location.brakel, std::nullopt); // even with a .brakelrc
        EXPECT_EQ(resolution.selectedWorktreePath, repo);
    }
}

TEST_F(RepositoryResolutionTest, SubfolderOfLinkedWorktreeResolvesToPrimary)
{
    std::string repo = sandbox.makeRepository("app");
    std::string linked = addWorktree(repo, "elsewhere/feature", "feature");
    fs::create_directories(linked + "/src/deep");
    // Two answers come from one folder: the repository is described by its primary worktree, while
    // the selection is the top of the linked worktree, not the deeper folder that was chosen.
    auto resolution = service.repositoryLocation(linked + "/src/deep");
    EXPECT_EQ(resolution.name, "app");
    EXPECT_EQ(resolution.location.projectRootPath, repo);
    EXPECT_EQ(resolution.location.gitCommonDirectoryPath, repo + "/.git");
    EXPECT_EQ(resolution.location.primaryWorktreePath, repo);
    EXPECT_EQ(resolution.selectedWorktreePath, linked);
}

TEST_F(RepositoryResolutionTest, GitFolderOfStandardRepositoryResolvesWithoutSelection)
{
    std::string repo = sandbox.makeRepository("app");
    // The .git folder identifies the repository but lies in no worktree, so nothing is selected
    // even though the primary worktree is known.
    auto resolution = service.repositoryLocation(repo + "/.git");
    EXPECT_EQ(resolution.name, "app");
    EXPECT_EQ(resolution.location.projectRootPath, repo);
    EXPECT_EQ(resolution.location.gitCommonDirectoryPath, repo + "/.git");
    EXPECT_EQ(resolution.location.primaryWorktreePath, repo);
    EXPECT_EQ(resolution.location.storage, RepositoryStorage::standard);
    EXPECT_EQ(resolution.selectedWorktreePath, std::nullopt);
}

TEST_F(RepositoryResolutionTest, BareRepositoryChosenDirectly)
{
    std::string bare = sandbox.path("plain.git");
    fs::create_directories(bare);
    sandbox.git(bare, {"init", "-q", "--bare"});
    // A bare repository has no working files, so there is no primary worktree and the project root
    // is the repository folder itself. Without a project around it, the name keeps its ".git"
    // ending.
    auto resolution = service.repositoryLocation(bare);
    EXPECT_EQ(resolution.name, "plain.git");
    EXPECT_EQ(resolution.location.projectRootPath, bare);
    EXPECT_EQ(resolution.location.gitCommonDirectoryPath, bare);
    EXPECT_EQ(resolution.location.primaryWorktreePath, std::nullopt);
    EXPECT_EQ(resolution.location.storage, RepositoryStorage::bare);
    EXPECT_EQ(resolution.location.brakel, std::nullopt);
    EXPECT_EQ(resolution.selectedWorktreePath, std::nullopt);
}

TEST_F(RepositoryResolutionTest, BareNamedAfterParentIsBrakelProject)
{
    std::string project = sandbox.makeBrakelProject("proj");
    // The folder proj holding proj.git is what makes this a project: the name loses ".git" and the
    // root moves up to the parent. The configuration file is not part of that test, so without it
    // the project is recognised and just the path is absent.
    auto resolution = service.repositoryLocation(project + "/proj.git");
    EXPECT_EQ(resolution.name, "proj");
    EXPECT_EQ(resolution.location.projectRootPath, project);
    EXPECT_EQ(resolution.location.gitCommonDirectoryPath, project + "/proj.git");
    ASSERT_TRUE(resolution.location.brakel.has_value());
    EXPECT_EQ(resolution.location.brakel->configurationPath, std::nullopt);

    sandbox.write(project + "/.brakelrc", "{}");
    // Resolving again must find the new file, so the earlier answer may not be reused.
    resolution = service.repositoryLocation(project + "/proj.git");
    EXPECT_EQ(resolution.location.brakel->configurationPath, project + "/.brakelrc");
}

TEST_F(RepositoryResolutionTest, ProjectFolderRepairsMovedWorktrees)
{
    std::string project = sandbox.makeBrakelProject("proj", "{}");
    sandbox.git(project + "/proj.git", {"worktree", "add", "-q", "-b", "one", project + "/one"});
    // Move the whole project folder: git's registrations still point at the old place.
    std::string moved = sandbox.path("moved/proj");
    fs::create_directories(sandbox.path("moved"));
    // The rename breaks both directions of the link: the worktree's .git file names the old
    // proj.git, and the registration inside proj.git names the old folder "one". Resolving the
    // project folder has to mend this as a side effect, which the listing further down confirms.
    fs::rename(project, moved);
    EXPECT_FALSE(fs::exists(project + "/one"));

    auto resolution = service.repositoryLocation(moved);
    EXPECT_EQ(resolution.name, "proj");
    EXPECT_EQ(resolution.location.projectRootPath, moved);
    EXPECT_EQ(resolution.location.gitCommonDirectoryPath, moved + "/proj.git");
    EXPECT_EQ(resolution.location.storage, RepositoryStorage::bare);
    ASSERT_TRUE(resolution.location.brakel.has_value());
    EXPECT_EQ(resolution.location.brakel->configurationPath, moved + "/.brakelrc");
    EXPECT_EQ(resolution.selectedWorktreePath, std::nullopt);

    auto entries = service.worktreeEntries(moved + "/proj.git");
    // Git lists the bare repository itself first, so the moved worktree is entry 1. An absent
    // prunable reason means git finds the folder at its new path again.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].path, moved + "/one");
    EXPECT_EQ(entries[1].prunableReason, std::nullopt);
}

TEST_F(RepositoryResolutionTest, AmbiguousBareRepositoriesAndHiddenOnesIgnored)
{
    std::string project = sandbox.makeBrakelProject("proj");
    fs::create_directories(project + "/.hidden.git");
    sandbox.git(project + "/.hidden.git", {"init", "-q", "--bare"});
    // A second bare repository is present, but its name starts with a dot. If hidden folders
    // counted, this call would already fail as ambiguous.
    EXPECT_NO_THROW(service.repositoryLocation(project));

    fs::create_directories(project + "/other.git");
    sandbox.git(project + "/other.git", {"init", "-q", "--bare"});
    GitError error = errorOf(project);
    auto ambiguous = error.as<GitError::AmbiguousBareRepositories>();
    ASSERT_NE(ambiguous, nullptr) << error.message();
    // Compared as a set because the order in which the repositories are found is not part of the
    // contract.
    std::set<std::string> paths(ambiguous->paths.begin(), ambiguous->paths.end());
    EXPECT_EQ(paths, (std::set<std::string>{project + "/proj.git", project + "/other.git"}));
}

TEST_F(RepositoryResolutionTest, FolderHoldingOneProjectFolder)
{
    std::string project = sandbox.makeBrakelProject("holder/proj");
    auto resolution = service.repositoryLocation(sandbox.path("holder"));
    EXPECT_EQ(resolution.name, "proj");
    EXPECT_EQ(resolution.location.projectRootPath, project);

    // The holder is followed down to its project just while nothing else lies beside it. A single
    // text file is enough to refuse the folder, and the error names the folder that was chosen,
    // not the project inside.
    sandbox.write(sandbox.path("holder/notes.txt"), "x");
    EXPECT_EQ(errorOf(sandbox.path("holder")), GitError::repositoryNotFound(sandbox.path("holder")));

    sandbox.write(sandbox.path("file-only/notes.txt"), "x");
    EXPECT_EQ(errorOf(sandbox.path("file-only")), GitError::repositoryNotFound(sandbox.path("file-only")));
}

TEST_F(RepositoryResolutionTest, MissingFolderFailsBeforeAnyGit)
{
    int before = *gitRuns;
    // The trailing slash is gone from the path in the error, so the folder is brought to its
    // normal form before it is reported. The root is the exception checked below: cutting its
    // slash would leave an empty path.
    EXPECT_EQ(errorOf(sandbox.path("nowhere/")), GitError::repositoryNotFound(sandbox.path("nowhere")));
    EXPECT_EQ(*gitRuns, before);
    EXPECT_EQ(pathForm("/"), "/");
}

TEST_F(RepositoryResolutionTest, RefreshLocationFollowsTheFolderAndKeepsIdentity)
{
    std::string repo = sandbox.makeRepository("app");
    Repository stored = repositoryAt(repo);
    stored.name = "Renamed";
    stored.bookmarkData = Bytes{1, 2, 3};
    // The id and the bookmark belong to the stored record and survive, while the name is read from
    // the folder again, so "Renamed" becomes "app".
    Repository refreshed = service.refreshLocation(stored);
    EXPECT_EQ(refreshed.id, stored.id);
    EXPECT_EQ(refreshed.bookmarkData, stored.bookmarkData);
    EXPECT_EQ(refreshed.name, "app");

    // The primary worktree is gone: not found at that path, though the project root exists.
    stored.location.primaryWorktreePath = sandbox.path("gone");
    // Just the worktree path was changed, so success here would mean that the refresh had looked
    // at the project root instead.
    try {
        service.refreshLocation(stored);
        FAIL();
    } catch (const GitError& error) {
        EXPECT_EQ(error, GitError::repositoryNotFound(sandbox.path("gone")));
    }
}

TEST_F(RepositoryResolutionTest, RegisteredWorktreeFolderTest)
{
    std::string repo = sandbox.makeRepository("app");
    std::string linked = addWorktree(repo, "wt/one", "one");
    std::string common = repo + "/.git";
    EXPECT_TRUE(service.isRegisteredWorktreeFolder(linked, common));
    EXPECT_FALSE(service.isRegisteredWorktreeFolder(repo, common)); // ".git" is a folder

    std::string fake = sandbox.path("fake");
    // The file has the right form and points inside the common directory, but not at an entry
    // under its worktrees folder, so it proves no registration.
    sandbox.write(fake + "/.git", "gitdir: " + common + "/elsewhere/one\n");
    EXPECT_FALSE(service.isRegisteredWorktreeFolder(fake, common));

    std::string lib = sandbox.makeBrakelProject("lib");
    sandbox.git(lib + "/lib.git", {"worktree", "add", "-q", "-b", "w", lib + "/w"});
    EXPECT_TRUE(service.isRegisteredWorktreeFolder(lib + "/w", lib + "/lib.git"));
    // Same registration name, but a common directory of another name.
    EXPECT_FALSE(service.isRegisteredWorktreeFolder(lib + "/w", sandbox.path("app.git")));
}

// Repair reads a candidate folder's ".git" file and the registration's "gitdir" file it points
// at. Either may be anything: a FIFO must not block, a device must not be read, and a file far
// beyond what git itself writes there is not git's.
TEST_F(RepositoryResolutionTest, RegisteredWorktreeFolderReadsOnlyGitsOwnPointerFiles)
{
    std::string repo = sandbox.makeRepository("app");
    std::string linked = addWorktree(repo, "wt/one", "one");
    std::string common = repo + "/.git";
    const std::string link = linked + "/.git";
    const std::string registration = common + "/worktrees/one/gitdir";
    // The original texts are kept so that the loop can restore both files after a case.
    const std::string linkText = sandbox.read(link);
    const std::string registrationText = sandbox.read(registration);
    // The padding is newlines, so a reader that trimmed the text would get exactly the valid
    // pointer. Refusing these two cases therefore depends on the size of the file, not on its
    // content.
    const std::string padding(1024 * 1024, '\n');
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"a padded .git file", link, [&] { sandbox.write(link, linkText + padding); }},
        {"a padded gitdir file", registration, [&] { sandbox.write(registration, registrationText + padding); }},
        {"a FIFO as .git", link, [&] { ASSERT_EQ(::mkfifo(link.c_str(), 0600), 0); }},
        {"a FIFO as gitdir", registration, [&] { ASSERT_EQ(::mkfifo(registration.c_str(), 0600), 0); }},
        {"a link to /dev/zero as .git", link, [&] { fs::create_symlink("/dev/zero", link); }},
    };
    // Shows that the pair of files is accepted as it stands, so a refusal in the loop comes from
    // the replaced file.
    ASSERT_TRUE(service.isRegisteredWorktreeFolder(linked, common));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path must be free first: mkfifo and create_symlink fail when something already
        // exists there.
        fs::remove(c.path);
        c.place();
        FifoWatchdog watchdog(c.path);
        EXPECT_FALSE(service.isRegisteredWorktreeFolder(linked, common));
        EXPECT_FALSE(watchdog.fired());
        // Needed before restoring: writing to the path now would open the FIFO, which can block
        // without a reader, or follow the link to /dev/zero. Removing a link leaves its target
        // alone.
        fs::remove(c.path);
        sandbox.write(link, linkText);
        sandbox.write(registration, registrationText);
        // Stops the test if the restore did not work, since the remaining cases would then be
        // refused for the wrong reason.
        ASSERT_TRUE(service.isRegisteredWorktreeFolder(linked, common));
    }
}

TEST(RepositoryResolutionValue, JsonRoundTripOmitsAbsentSelection)
{
    RepositoryResolution value{"app", RepositoryLocation{"/a/.git", "/a", "/a", RepositoryStorage::standard, std::nullopt},
                               std::nullopt};
    Json json = toJson(value);
    // An absent selection is left out of the object, not written as null, and decoding must turn
    // the missing key back into no value.
    EXPECT_FALSE(json.contains("selectedWorktreePath"));
    EXPECT_EQ(decodeJson<RepositoryResolution>(json), value);
    value.selectedWorktreePath = "/a";
    EXPECT_EQ(decodeJson<RepositoryResolution>(toJson(value)), value);
    // A missing key is tolerated for the selection, but not for the location: an object with just
    // a name must be refused.
    EXPECT_THROW(decodeJson<RepositoryResolution>(Json::parse(R"({"name":"x"})")), JsonDecodingError);
}
