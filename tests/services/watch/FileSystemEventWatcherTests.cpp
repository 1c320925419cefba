/*
 * Exercises FileSystemEventWatcher and ShallowFileSource on real temporary folders, changing files
 * and checking what reaches the handler. Changes arrive asynchronously, so an expected one is
 * waited for with a timeout, while an unwanted one is looked for after a fixed settling time. The
 * watcher's internal state is read through topology() snapshots, whose counters show whether a
 * rebuild ran and whether it made a new stream. The order of steps within a test matters: a file
 * is often written only after an earlier report has shown that the watch is in place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/FileObjectSource.h"
#include "platform/Logger.h"
#include "services/watch/FileSystemEventWatcher.h"
#include "services/watch/ShallowFileSource.h"
#include "support/WatchTestSupport.h"

using namespace tandril;
using namespace tandril::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Changes = Collector<FileSystemChange>;

// Matches both the path and the rescan flag and passes over other changes, so success does not
// mean that this was the only change reported.
bool received(Changes& changes, const std::string& path, bool mustRescan, std::chrono::milliseconds timeout = 10s)
{
    return changes.waitForItem(
        [&](const FileSystemChange& change) { return change.path == path && change.mustRescan == mustRescan; },
        timeout);
}

// Looks at what has been collected so far, with either flag, and does not wait. A false result
// means something only after settle() has given late events time to arrive.
bool receivedAnyFor(Changes& changes, const std::string& path)
{
    for (const auto& change : changes.items()) {
        if (change.path == path) return true;
    }
    return false;
}

// Checks once more after the deadline, so a condition that came true during the last sleep still
// counts.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

std::vector<std::string> logged;
void captureLog(const std::string& line) { logged.push_back(line); }

} // namespace

TEST(WatchError, CarriesTheLocalizedMessage)
{
    EXPECT_EQ(WatchError::cannotStart().message(), "File change monitoring could not be started.");
    // The same error type is also reachable through the watcher's nested name, and what() gives
    // the same text as message().
    EXPECT_STREQ(FileSystemEventWatcher::WatchError::cannotStart().what(), "File change monitoring could not be started.");
}

TEST(FileSystemEventWatcher, InstallsExistingAndParentedRootsAndWaitsForTheRest)
{
    TemporaryFolder root;
    fs::create_directories(root / "repo/.git/refs");
    Changes changes;
    // The first root exists and the second has an existing parent, so both can be installed. The
    // third has no parent yet, so the watcher waits on its nearest existing ancestor, the
    // temporary folder.
    FileSystemEventWatcher watcher({root / "repo/.git/refs", root / "repo/.git/worktrees", root / "later/a/b/root"}, {},
                                   0.05, changes.handler());
    auto topology = watcher.topology();
    EXPECT_EQ(topology.installedPaths, (std::set<std::string>{root / "repo/.git/refs", root / "repo/.git/worktrees"}));
    EXPECT_EQ(topology.waitingAncestors, (std::set<std::string>{root.path()}));
    // Waiting for a folder to appear does not count as being unavailable.
    EXPECT_FALSE(watcher.hasUnavailablePaths());

    // The waiting source moves down one existing level at each rebuild.
    fs::create_directory(root / "later");
    // Each level is awaited before the next is created; made in one go, the levels could be passed
    // in a single rebuild and the steps would not be seen.
    EXPECT_TRUE(eventually([&] { return watcher.topology().waitingAncestors == std::set<std::string>{root / "later"}; }));
    fs::create_directory(root / "later/a");
    EXPECT_TRUE(eventually([&] { return watcher.topology().waitingAncestors == std::set<std::string>{root / "later/a"}; }));
    // Once the parent exists the root is installed and reported for a rescan.
    fs::create_directory(root / "later/a/b");
    // The root itself does not exist yet at this point; its parent is enough for the report.
    EXPECT_TRUE(received(changes, root / "later/a/b/root", true));
    topology = watcher.topology();
    EXPECT_TRUE(topology.waitingAncestors.empty());
    EXPECT_TRUE(topology.installedPaths.contains(root / "later/a/b/root"));

    // Until now only the root's entry in its parent was watched: becoming a folder of its own, it
    // is watched as a tree and reported for a rescan.
    changes.clear();
    // The earlier changes were cleared because the installation already reported this same path
    // and flag, which could satisfy the wait below.
    fs::create_directory(root / "later/a/b/root");
    EXPECT_TRUE(received(changes, root / "later/a/b/root", true));
    // Written after the rescan report, when the new tree is already watched, so the file comes as
    // an ordinary change under its own path.
    writeFile(root / "later/a/b/root/file", "x");
    EXPECT_TRUE(received(changes, root / "later/a/b/root/file", false));
}

TEST(FileSystemEventWatcher, FileRootIsWatchedThroughItsParentWithoutItsSiblings)
{
    TemporaryFolder root;
    writeFile(root / "packed-refs", "one");
    Changes changes;
    FileSystemEventWatcher watcher({root / "packed-refs"}, {}, 0.05, changes.handler());
    writeFile(root / "sibling", "x");
    writeFile(root / "packed-refs.lock", "two");
    // Replaces the file in one step, so the root is reported although its old content was never
    // written to.
    fs::rename(root / "packed-refs.lock", root / "packed-refs");
    EXPECT_TRUE(received(changes, root / "packed-refs", false));
    // Both unwanted files lie in the watched parent, so their events do reach the watcher's
    // folder; the pause lets a wrongly passed one show up.
    settle(150ms);
    EXPECT_FALSE(receivedAnyFor(changes, root / "sibling"));
    EXPECT_FALSE(receivedAnyFor(changes, root / "packed-refs.lock"));
}

TEST(FileSystemEventWatcher, WithoutRootsNoStreamIsMade)
{
    TemporaryFolder root;
    // With nothing to watch, construction still succeeds and simply leaves the watcher without a
    // stream.
    FileSystemEventWatcher empty({}, {}, 0.3, [](const auto&) {});
    EXPECT_FALSE(empty.topology().hasStream);

    Changes changes;
    // A scope with files but no roots is served by single-file sources. The file need not exist
    // yet, since its creation is reported through its folder.
    FileSystemEventWatcher filesOnly(FileWatchScope{{}, {root / "index.json"}}, 0.3, changes.handler());
    auto topology = filesOnly.topology();
    EXPECT_FALSE(topology.hasStream);
    EXPECT_EQ(topology.filePaths, (std::set<std::string>{root / "index.json"}));
    writeFile(root / "index.json", "{}");
    EXPECT_TRUE(received(changes, root / "index.json", false));
}

TEST(FileSystemEventWatcher, UnopenableAncestorIsUnavailableUntilARebuildOpensIt)
{
    TemporaryFolder root;
    // Atomic because the opener below may read it during a rebuild while the test changes it.
    std::atomic<bool> refuse{true};
    logged.clear();
    // Set before construction because the first failures are logged there, and taken away right
    // after so that later retries add no lines.
    Logger::setSink(captureLog);
    Changes changes;
    // The root's nearest existing ancestor is the temporary folder, which the opener refuses. The
    // file fails because its own folder does not exist. That makes two failures and two log lines.
    FileSystemEventWatcher watcher({root / "missing/deeper/root"}, {root / "no-folder/file"}, 0.05, changes.handler(),
                                   [&](const std::string& path) { return refuse ? -1 : openForEvents(path); });
    Logger::setSink(nullptr);
    auto topology = watcher.topology();
    EXPECT_TRUE(watcher.hasUnavailablePaths());
    // The set names the ancestor that could not be opened, not the root that was asked for.
    EXPECT_EQ(topology.unavailableRoots, (std::set<std::string>{root.path()}));
    EXPECT_EQ(topology.unavailableFiles, (std::set<std::string>{root / "no-folder/file"}));
    ASSERT_EQ(logged.size(), 2u);
    // The paths are the user's: the records keep them private.
    for (const auto& line : logged) {
        EXPECT_EQ(line, "[io.corvell.tandril:FileObservation] error \"Could not observe path; will retry on "
                        "activation\" path=<private>");
        EXPECT_EQ(line.find(root.path()), std::string::npos) << line;
    }

    refuse = false;
    // An unforced rebuild is enough to retry the ancestor that was refused.
    watcher.scheduleTopologyRebuild(false);
    EXPECT_TRUE(eventually([&] { return watcher.topology().unavailableRoots.empty(); }));
    EXPECT_TRUE(watcher.hasUnavailablePaths()); // the file is still unavailable

    // No file is in scope and the opener refuses every path, so the flag here comes from the roots
    // alone.
    FileSystemEventWatcher rootsOnly({root / "missing/deeper/root"}, {}, 0.05, [](const auto&) {},
                                     [&](const std::string&) { return refuse ? -1 : -1; });
    EXPECT_TRUE(rootsOnly.hasUnavailablePaths());
}

TEST(FileSystemEventWatcher, ReplacedRootFolderIsReportedAndTheStreamRebuilt)
{
    TemporaryFolder root;
    fs::create_directories(root / "refs/heads");
    Changes changes;
    FileSystemEventWatcher watcher({root / "refs"}, {}, 0.05, changes.handler());
    const auto before = watcher.topology();
    // The baseline: construction makes exactly one stream.
    EXPECT_EQ(before.streamsMade, 1u);

    // The installable set stays the same; the forced rebuild still makes a new stream.
    fs::rename(root / "refs", root / "refs-old");
    fs::create_directories(root / "refs/heads");
    EXPECT_TRUE(received(changes, root / "refs", true));
    // At least two rather than exactly two, because moving the folder away and creating its
    // replacement may lead to separate rebuilds.
    EXPECT_TRUE(eventually([&] { return watcher.topology().streamsMade >= 2; }));
    EXPECT_EQ(watcher.topology().installedPaths, before.installedPaths);

    // The new stream watches the new folder, not the moved one.
    changes.clear();
    // The stale file is written first, so by the time the new one has been reported and the pause
    // is over, a stream still following the moved folder would have spoken up.
    writeFile(root / "refs-old/heads/stale", "x");
    writeFile(root / "refs/heads/main", "x");
    EXPECT_TRUE(received(changes, root / "refs/heads/main", false));
    settle(150ms);
    for (const auto& change : changes.items()) EXPECT_EQ(change.path.find("refs-old"), std::string::npos) << change.path;
}

TEST(FileSystemEventWatcher, RequestsWithinTheDelayGiveOneRebuildWithTheirForce)
{
    TemporaryFolder root;
    // The delay of 0.3 seconds is long enough for the three requests below to fall within one
    // wait.
    FileSystemEventWatcher watcher({root.path()}, {}, 0.3, [](const auto&) {});
    const auto before = watcher.topology();
    watcher.scheduleTopologyRebuild(false);
    // The force sits in the middle request, so the unforced one after it must not weaken the
    // rebuild that is already pending.
    watcher.scheduleTopologyRebuild(true);
    watcher.scheduleTopologyRebuild(false);
    EXPECT_TRUE(eventually([&] { return watcher.topology().rebuilds == before.rebuilds + 1; }));
    // Leaves time for a second rebuild to show itself, since the poll above stops as soon as the
    // first is counted.
    settle(200ms);
    const auto after = watcher.topology();
    EXPECT_EQ(after.rebuilds, before.rebuilds + 1);
    EXPECT_EQ(after.forcedRebuilds, before.forcedRebuilds + 1);
    // The path set has not changed, so the additional stream comes from the force alone.
    EXPECT_EQ(after.streamsMade, before.streamsMade + 1);

    // Without force and with the same paths, the stream is kept.
    watcher.scheduleTopologyRebuild(false);
    EXPECT_TRUE(eventually([&] { return watcher.topology().rebuilds == after.rebuilds + 1; }));
    EXPECT_EQ(watcher.topology().streamsMade, after.streamsMade);
}

TEST(FileSystemEventWatcher, CancelledWatcherReportsNothingAndNeverRebuilds)
{
    TemporaryFolder root;
    fs::create_directory(root / "refs");
    Changes changes;
    // Covers the three kinds of watching at once: an installed root, a root waiting for its parent
    // and a single file.
    FileSystemEventWatcher watcher({root / "refs", root / "gone/later"}, {root / "HEAD"}, 0.05, changes.handler());
    writeFile(root / "refs/a", "x");
    // Shows that reports do arrive before the cancel, so the silence afterwards means something.
    EXPECT_TRUE(received(changes, root / "refs/a", false));
    watcher.cancel();
    // Read after cancel, so a rebuild that was finished earlier is not held against the cancelled
    // watcher.
    const auto rebuilds = watcher.topology().rebuilds;
    changes.clear();
    writeFile(root / "refs/b", "x");
    writeFile(root / "HEAD", "ref: refs/heads/main");
    fs::create_directory(root / "gone");
    // Even a forced request must be ignored now, as must the new folder that the waiting root
    // needed.
    watcher.scheduleTopologyRebuild(true);
    // Six times the delay of 0.05 seconds, so a rebuild that was still pending would have run by
    // then.
    settle(300ms);
    EXPECT_TRUE(changes.items().empty());
    const auto topology = watcher.topology();
    EXPECT_TRUE(topology.isCancelled);
    EXPECT_EQ(topology.rebuilds, rebuilds);
    EXPECT_FALSE(topology.hasStream);
    EXPECT_TRUE(topology.filePaths.empty());
}

TEST(FileSystemEventWatcher, HandlerMayCancelItsOwnWatcher)
{
    TemporaryFolder root;
    std::atomic<int> calls{0};
    // Atomic: the kernel orders the write below after the assignment, but no lock shows it.
    std::atomic<FileSystemEventWatcher*> self{nullptr};
    auto watcher = std::make_unique<FileSystemEventWatcher>(std::vector<std::string>{root.path()},
                                                            std::vector<std::string>{}, 0.05,
                                                            [&](const std::vector<FileSystemChange>&) {
                                                                ++calls;
                                                                // Cancelling from inside the handler must not wait
                                                                // for that handler to end, or it would wait for
                                                                // itself forever.
                                                                self.load()->cancel();
                                                            });
    self = watcher.get();
    writeFile(root / "a", "x");
    EXPECT_TRUE(eventually([&] { return calls.load() == 1; }));
    // A second write after the cancel must leave the count at one.
    writeFile(root / "b", "x");
    settle(200ms);
    EXPECT_EQ(calls.load(), 1);
    watcher.reset();
}

TEST(FileSystemEventWatcher, HandlerCancellingAnotherWatcherWaitsForThatWatchersHandler)
{
    // Only a watcher's own handler may skip the wait; any other watcher's handler may be using
    // what its owner frees once cancel returns.
    TemporaryFolder first;
    TemporaryFolder second;
    std::atomic<bool> secondEntered{false};
    std::atomic<bool> secondFinished{false};
    std::atomic<int> secondCalls{0};
    std::atomic<int> outcome{0}; // 1: cancel returned after the other handler ended, 2: before
    auto other = std::make_unique<FileSystemEventWatcher>(
        std::vector<std::string>{second.path()}, std::vector<std::string>{}, 0.05,
        [&](const std::vector<FileSystemChange>&) {
            // Only the first call goes through the timed part; later batches return at once and
            // leave the flags alone.
            if (++secondCalls > 1) return;
            secondEntered = true;
            // Holds the handler open long enough for the other watcher's cancel to arrive while it
            // is still running.
            std::this_thread::sleep_for(300ms);
            secondFinished = true;
        });
    FileSystemEventWatcher watcher({first.path()}, {}, 0.05, [&](const std::vector<FileSystemChange>&) {
        if (outcome != 0) return;
        // Cancelling before the other handler has entered would prove nothing, so this waits for
        // it, and gives up without setting an outcome if it never comes.
        if (!eventually([&] { return secondEntered.load(); })) return;
        other->cancel();
        // If cancel waited, the other handler has run to its end and the flag is set, giving 1; a
        // cancel that returned during the sleep gives 2.
        outcome = secondFinished ? 1 : 2;
    });
    writeFile(second / "a", "x");
    ASSERT_TRUE(eventually([&] { return secondEntered.load(); }));
    writeFile(first / "a", "x");
    ASSERT_TRUE(eventually([&] { return outcome.load() != 0; }));
    EXPECT_EQ(outcome.load(), 1);
    // Stops the handler that uses other before the test's objects are destroyed.
    watcher.cancel();
}

// Single-file sources

TEST(ShallowFileSource, FollowsCreationWritesReplacementAndDeletion)
{
    TemporaryFolder root;
    const std::string file = root / "config.json";
    Changes changes;
    // The folder exists but the file does not: the source starts anyway, with neither an identity
    // nor an inode.
    ShallowFileSource source(file, changes.handler());
    EXPECT_FALSE(source.identity().has_value());
    EXPECT_FALSE(source.fileInode().has_value());

    // Also checks that every change collected so far names exactly this file without a rescan, so
    // each poll repeats that check.
    auto countFor = [&] {
        std::size_t count = 0;
        for (const auto& change : changes.items()) {
            EXPECT_EQ(change, (FileSystemChange{file, false}));
            ++count;
        }
        return count;
    };

    // Once the source has read what is on disk, the events so far have been handled.
    auto caughtUp = [&] { return source.identity() == FileIdentity::current(file); };

    // Created whole by a rename: a write racing the new file's watch would leave the source with
    // an older identity, and the next folder event would rightly report it.
    writeFile(root / "config.json.new", "one");
    fs::rename(root / "config.json.new", file); // created: seen through the folder
    // Waits for the report, for the file's own source to be attached and for the identity to match
    // the disk, so the inode read next is settled.
    EXPECT_TRUE(eventually([&] { return countFor() >= 1 && source.fileInode().has_value() && caughtUp(); }));
    const auto firstInode = *source.fileInode();

    // Another entry of the folder changing is not a change of the file.
    settle(100ms);
    // Counted after the pause, so late events from the creation are not mistaken for a report
    // about the other entry.
    std::size_t count = countFor();
    writeFile(root / "other", "x");
    fs::remove(root / "other");
    settle(150ms);
    EXPECT_EQ(countFor(), count);

    // Written in place: reported through the file's own source.
    writeFile(file, "two");
    EXPECT_TRUE(eventually([&] { return countFor() > count; }));

    // Replaced atomically: followed to the new inode, whose writes are reported.
    writeFile(root / "config.json.tmp", "three");
    fs::rename(root / "config.json.tmp", file);
    EXPECT_TRUE(eventually([&] { return source.fileInode().has_value() && *source.fileInode() != firstInode; }));
    // The watched inode and the recorded identity must describe the same file after the switch.
    EXPECT_EQ(source.fileInode(), source.identity()->inode);
    settle(100ms);
    count = countFor();
    // Written in place, so it is noticed only if the source now follows the new inode rather than
    // the replaced one.
    writeFile(file, "four");
    EXPECT_TRUE(eventually([&] { return countFor() > count; }));

    // Deleted: reported, the file's source dropped; later folder changes say nothing.
    settle(100ms);
    count = countFor();
    fs::remove(file);
    // Both parts are needed: the deletion is reported and the source lets go of the inode.
    EXPECT_TRUE(eventually([&] { return countFor() > count && !source.fileInode().has_value(); }));
    EXPECT_FALSE(source.identity().has_value());
    settle(100ms);
    count = countFor();
    writeFile(root / "unrelated", "x");
    settle(150ms);
    EXPECT_EQ(countFor(), count);
}

TEST(ShallowFileSource, MissingParentFolderCannotStart)
{
    TemporaryFolder root;
    // The folder is needed to notice the file's creation, so without it the constructor throws.
    // The watcher, in contrast, lists such a file as unavailable and keeps going.
    EXPECT_THROW(ShallowFileSource(root / "missing/file", [](const auto&) {}), WatchError);
}
