/*
 * Checks how the set of watched metadata paths is built for a repository and how file changes are
 * sorted by it. The first tests use a hand-made layout that needs nothing on disk, the query tests
 * let the service build one from real repositories, and the live test connects a layout to a file
 * system watcher. There the watcher's callback keeps the relevant changes in a list under a mutex,
 * and the test waits on that list after each git command. The watch has to start before the first
 * command whose changes are expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/PathForm.h"
#include "support/GitTestRepository.h"
#include "services/watch/FileSystemEventWatcher.h"
#include "services/git/GitObservationPaths.h"

using namespace tandril;
using namespace tandril::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A repository at /p with a linked worktree at /w/feature.
GitObservationPaths sampleLayout()
{
    GitObservationPaths layout;
    layout.commonDirectory = "/p/.git";
    layout.sharedMetadata = {"/p/.git/config", "/p/.git/refs", "/p/.git/packed-refs", "/p/.git/reftable"};
    layout.registrationsDirectory = "/p/.git/worktrees";
    // The primary worktree keeps its HEAD and index directly in the common directory, while the
    // linked one has them in its registration folder. The reftable path is entered for both
    // worktrees and in the shared metadata as well, so one change there concerns all of them.
    layout.metadataByWorktree = {
        {"/p", {"/p/.git/HEAD", "/p/.git/index", "/p/.git/config.worktree", "/p/.git/refs/worktree", "/p/.git/refs/bisect",
                "/p/.git/refs/rewritten", "/p/.git/reftable"}},
        {"/w/feature",
         {"/p/.git/worktrees/feature/HEAD", "/p/.git/worktrees/feature/index",
          "/p/.git/worktrees/feature/config.worktree", "/p/.git/worktrees/feature/refs/worktree",
          "/p/.git/worktrees/feature/refs/bisect", "/p/.git/worktrees/feature/refs/rewritten", "/p/.git/reftable"}},
    };
    return layout;
}

} // namespace

TEST(GitObservationPaths, WatchedPathsAreTheMetadataOnceWithoutTheCommonDirectory)
{
    auto watched = sampleLayout().watchedPaths();
    // A set drops duplicates, so equal sizes prove that the returned list had none.
    std::set<std::string> unique(watched.begin(), watched.end());
    EXPECT_EQ(unique.size(), watched.size());
    EXPECT_FALSE(unique.contains("/p/.git"));
    EXPECT_TRUE(unique.contains("/p/.git/worktrees"));
    EXPECT_TRUE(unique.contains("/p/.git/worktrees/feature/HEAD"));
    // Four shared paths, the registrations folder and six for each worktree make 17. Each worktree
    // lists seven, but its reftable is already among the shared four.
    EXPECT_EQ(unique.size(), 4u + 1u + 6u + 6u); // the shared reftable once
}

TEST(GitObservationPaths, AffectedWorktreePaths)
{
    const auto layout = sampleLayout();
    struct Case {
        const char* name;
        std::vector<FileSystemChange> changes;
        ChangedPaths affected;
    };
    // The result holds each changed path plus those it concerns: the common directory for shared
    // metadata, the worktree's folder for its own. A path matches an entry when it equals it or
    // lies below it, so refs/worktree/x matches both the shared refs and the primary worktree's
    // refs/worktree. A single rescan turns the whole batch into "everything", while an empty batch
    // gives an empty set.
    const std::vector<Case> cases{
        {"empty batch", {}, std::set<std::string>{}},
        {"one rescan among others", {{"/p/.git/index", false}, {"/p/.git/refs", true}}, ChangedPaths::everything()},
        {"branch file in the shared references",
         {{"/p/.git/refs/heads/main", false}},
         std::set<std::string>{"/p/.git/refs/heads/main", "/p/.git"}},
        {"linked worktree's HEAD",
         {{"/p/.git/worktrees/feature/HEAD", false}},
         std::set<std::string>{"/p/.git/worktrees/feature/HEAD", "/w/feature"}},
        {"primary worktree's index", {{"/p/.git/index", false}}, std::set<std::string>{"/p/.git/index", "/p"}},
        {"per-worktree reference below a shared folder",
         {{"/p/.git/refs/worktree/x", false}},
         std::set<std::string>{"/p/.git/refs/worktree/x", "/p/.git", "/p"}},
        {"shared by two worktrees",
         {{"/p/.git/reftable/tables.list", false}},
         std::set<std::string>{"/p/.git/reftable/tables.list", "/p/.git", "/p", "/w/feature"}},
        {"index.lock is not the index", {{"/p/.git/index.lock", false}}, std::set<std::string>{"/p/.git/index.lock"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(layout.affectedWorktreePaths(testCase.changes), testCase.affected);
    }
}

TEST(GitObservationPaths, RegistrationChangesAndRelevance)
{
    const auto layout = sampleLayout();
    struct Case {
        const char* name;
        FileSystemChange change;
        bool touchesRegistrations;
        bool relevant;
    };
    // Registrations are touched by the folder itself, an entry directly in it, and an entry's
    // gitdir or commondir; HEAD, locked and prunable are relevant without touching them. A rescan
    // counts when its path lies above or inside the common directory, so /p and /p/.git/objects
    // count and /q does not. The worktrees-old rows show that a shared beginning of a name is not
    // enough.
    const std::vector<Case> cases{
        {"registrations folder", {"/p/.git/worktrees", false}, true, true},
        {"registrations folder with a slash", {"/p/.git/worktrees/", false}, true, true},
        {"registration folder", {"/p/.git/worktrees/feature", false}, true, true},
        {"gitdir", {"/p/.git/worktrees/feature/gitdir", false}, true, true},
        {"commondir", {"/p/.git/worktrees/feature/commondir", false}, true, true},
        {"registration's HEAD", {"/p/.git/worktrees/feature/HEAD", false}, false, true},
        {"registration's log", {"/p/.git/worktrees/feature/logs/HEAD", false}, false, false},
        {"locked", {"/p/.git/worktrees/feature/locked", false}, false, true},
        {"prunable", {"/p/.git/worktrees/feature/prunable", false}, false, true},
        {"lock file next to them", {"/p/.git/worktrees/feature/index.lock", false}, false, false},
        {"sibling named like the registrations folder", {"/p/.git/worktrees-old", false}, false, false},
        {"sibling's entry", {"/p/.git/worktrees-old/feature", false}, false, false},
        {"shared configuration", {"/p/.git/config", false}, false, true},
        {"project root with rescan", {"/p", true}, false, true},
        {"project root without rescan", {"/p", false}, false, false},
        {"rescan inside the common directory", {"/p/.git/objects", true}, false, true},
        {"unrelated rescan", {"/q", true}, false, false},
        {"objects", {"/p/.git/objects/ab/cdef", false}, false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(layout.touchesWorktreeRegistrations({testCase.change}), testCase.touchesRegistrations);
        EXPECT_EQ(layout.isRelevant(testCase.change), testCase.relevant);
    }
    // One matching change is enough, wherever it stands in the batch.
    EXPECT_TRUE(layout.touchesWorktreeRegistrations({{"/p/.git/index", false}, {"/p/.git/worktrees/x", false}}));
    EXPECT_FALSE(layout.touchesWorktreeRegistrations({}));
}

// TEST_F takes a single fixture class, so this one joins the test base with the Git helpers.
class GitObservationPathsQueryTest : public ::testing::Test, public GitServiceFixture {};

TEST_F(GitObservationPathsQueryTest, NamesTheMetadataOfEveryWorktree)
{
    const std::string repo = sandbox.makeRepository("app");
    // Expected paths are compared as text with the service's, so the Git folder is put in
    // canonical form first.
    const std::string git = canonicalPath(repo + "/.git");

    // Without linked worktrees the registrations folder is still named, though missing.
    auto single = service.observationPaths(repositoryAt(repo));
    EXPECT_EQ(single.commonDirectory, git);
    EXPECT_EQ(single.registrationsDirectory, git + "/worktrees");
    EXPECT_FALSE(fs::exists(single.registrationsDirectory));
    EXPECT_EQ(single.sharedMetadata, (std::set<std::string>{git + "/config", git + "/refs", git + "/packed-refs",
                                                            git + "/reftable"}));
    // An assertion that ends the test is needed here, because begin() of an empty map must not be
    // read.
    ASSERT_EQ(single.metadataByWorktree.size(), 1u);
    EXPECT_EQ(single.metadataByWorktree.begin()->first, repo);
    EXPECT_TRUE(single.metadataByWorktree.at(repo).contains(git + "/HEAD"));
    EXPECT_TRUE(single.metadataByWorktree.at(repo).contains(git + "/index"));

    const std::string feature = addWorktree(repo, "wt/feature", "feature");
    const std::string gone = addWorktree(repo, "wt/gone", "gone");
    // The folder is deleted behind git's back, so its registration stays and git still lists the
    // worktree.
    fs::remove_all(gone);
    auto layout = service.observationPaths(repositoryAt(repo));
    EXPECT_EQ(layout.metadataByWorktree.size(), 2u); // the missing folder is left out
    ASSERT_TRUE(layout.metadataByWorktree.contains(feature));
    const auto& linked = layout.metadataByWorktree.at(feature);
    EXPECT_TRUE(linked.contains(git + "/worktrees/feature/HEAD"));
    EXPECT_TRUE(linked.contains(git + "/worktrees/feature/index"));
    EXPECT_TRUE(linked.contains(git + "/worktrees/feature/refs/bisect"));
}

TEST_F(GitObservationPathsQueryTest, BareRepositoryHasNoEntryOfItsOwn)
{
    const std::string project = sandbox.makeBrakelProject("proj");
    const std::string bare = project + "/proj.git";
    const std::string linked = project + "/main-wt";
    // This linked worktree is the only one with files checked out. The bare repository still
    // supplies the common directory but gets no entry in the map.
    sandbox.git(bare, {"worktree", "add", "-q", linked, "main"});
    auto layout = service.observationPaths(repositoryAt(project));
    EXPECT_EQ(layout.commonDirectory, canonicalPath(bare));
    ASSERT_EQ(layout.metadataByWorktree.size(), 1u);
    EXPECT_EQ(layout.metadataByWorktree.begin()->first, linked);
}

TEST_F(GitObservationPathsQueryTest, UnexpectedNumberOfPathsIsRepositoryNotFound)
{
    // git prints paths as they are: a line feed in the folder's name gives one line too many.
    const std::string repo = sandbox.makeRepository("odd\nname");
    const Repository repository(Uuid::random(), "odd", RepositoryLocation::singlePath(repo));
    try {
        service.observationPaths(repository);
        FAIL() << "expected repositoryNotFound";
    } catch (const GitError& error) {
        // The assertion stops the test for another kind of error, before the result of as<>() is
        // read.
        ASSERT_TRUE(error.is<GitError::RepositoryNotFound>()) << error.message();
        EXPECT_EQ(error.as<GitError::RepositoryNotFound>()->path, repository.location.projectRootPath);
    }
}

TEST_F(GitObservationPathsQueryTest, CancelledQueryEndsWithTheCancellation)
{
    const std::string repo = sandbox.makeRepository("app");
    std::stop_source stop;
    // Stopping before the call makes the outcome independent of how fast git answers.
    stop.request_stop();
    EXPECT_THROW(service.observationPaths(repositoryAt(repo), stop.get_token()), SubprocessError);
}

// The watcher over a real repository's layout, classified the way the live-update monitor does.
class GitObservationLiveTest : public GitObservationPathsQueryTest {
protected:
    // The mutex guards the list of relevant changes, which the callback fills and the test reads
    // and clears.
    std::mutex mutex;
    std::condition_variable signal;
    std::vector<FileSystemChange> relevant;
    GitObservationPaths layout;
    // Declared last so that it is destroyed first, while the mutex, the list and the layout used
    // by its callback still exist.
    std::unique_ptr<FileSystemEventWatcher> watcher;

    // The layout is read once, before the watcher exists, because the callback uses it from the
    // first batch on. Worktrees added later are not in it, so they are noticed through the
    // registrations folder.
    void watch(const std::string& repo)
    {
        layout = service.observationPaths(repositoryAt(repo));
        watcher = std::make_unique<FileSystemEventWatcher>(
            layout.watchedPaths(), std::vector<std::string>{}, 0.05, [this](const std::vector<FileSystemChange>& batch) {
                std::lock_guard lock(mutex);
                for (const auto& change : batch) {
                    if (layout.isRelevant(change)) relevant.push_back(change);
                }
                // This wakes the waiting test even if nothing in the batch was relevant; the
                // condition is then simply checked again.
                signal.notify_all();
            });
    }

    // Waits until the changes collected so far satisfy `done`; clears them afterwards.
    bool waitFor(const std::function<bool(const std::vector<FileSystemChange>&)>& done)
    {
        std::unique_lock lock(mutex);
        // The condition is checked before the first wait, so changes that came in earlier count
        // too. The list grows over several batches, so a condition may be met by all of them
        // together. After ten seconds the result is whatever the condition says then.
        bool met = signal.wait_for(lock, 10s, [&] { return done(relevant); });
        relevant.clear();
        return met;
    }

    void reset()
    {
        // The sleep comes before the lock, because the callback needs the mutex to deliver
        // stragglers of the previous step. They are then cleared with the rest and cannot satisfy
        // the next wait.
        std::this_thread::sleep_for(150ms);
        std::lock_guard lock(mutex);
        relevant.clear();
    }
};

TEST_F(GitObservationLiveTest, CommitCheckoutNewWorktreeAndDeletedRootAreSeen)
{
    const std::string repo = sandbox.makeRepository("app");
    const std::string feature = addWorktree(repo, "wt/feature", "feature");
    watch(repo);

    // A commit in the primary worktree: its branch reference and index change.
    sandbox.commit(repo, "a.txt");
    // The index leads to the worktree's folder and the branch reference to the common directory,
    // so both have to arrive. A rescan names no single paths and is accepted before paths() is
    // asked for.
    EXPECT_TRUE(waitFor([&](const auto& changes) {
        auto affected = layout.affectedWorktreePaths(changes);
        return affected.isEverything() ||
               (affected.paths().contains(repo) && affected.paths().contains(layout.commonDirectory));
    }));

    // A checkout in the linked worktree: its HEAD in the registration folder.
    reset();
    sandbox.git(feature, {"checkout", "-q", "-b", "other"});
    // The new branch's reference is shared metadata and leads only to the common directory, so
    // this waits for a change in the linked worktree's own files.
    EXPECT_TRUE(waitFor([&](const auto& changes) {
        auto affected = layout.affectedWorktreePaths(changes);
        return affected.mayContain(feature);
    }));

    // A new worktree: a registration folder appears.
    reset();
    addWorktree(repo, "wt/second", "second");
    EXPECT_TRUE(waitFor([&](const auto& changes) { return layout.touchesWorktreeRegistrations(changes); }));

    // Removing every linked worktree deletes the registrations folder, a watched root.
    reset();
    sandbox.git(repo, {"worktree", "remove", "--force", feature});
    sandbox.git(repo, {"worktree", "remove", "--force", sandbox.path("wt/second")});
    EXPECT_TRUE(waitFor([&](const auto& changes) {
        // The exact path is compared because removing the first worktree already changes entries
        // below the folder. Only a change to the folder itself shows that its deletion was
        // reported.
        for (const auto& change : changes) {
            if (change.path == layout.registrationsDirectory) return true;
        }
        return false;
    }));
    EXPECT_FALSE(fs::exists(layout.registrationsDirectory));

    // The stream follows: a registrations folder made again is reported.
    reset();
    // The watcher is still the one started before the folder was deleted; watch() is not called
    // again.
    addWorktree(repo, "wt/third", "third");
    EXPECT_TRUE(waitFor([&](const auto& changes) { return layout.touchesWorktreeRegistrations(changes); }));
}
