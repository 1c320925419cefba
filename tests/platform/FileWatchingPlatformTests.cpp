#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/FileEventStream.h"
#include "platform/FileObjectSource.h"
#include "platform/InotifyHub.h"
#include "platform/SerialQueue.h"
#include "support/WatchTestSupport.h"

using namespace tandril;
using namespace tandril::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(SerialQueue, RunsTasksInDueOrderAndPassesSyncFailuresBack)
{
    SerialQueue queue("io.corvell.tandril.test");
    std::mutex mutex; // the delayed task may run while the first result is read
    std::vector<int> order;
    auto append = [&](int value) {
        std::lock_guard lock(mutex);
        order.push_back(value);
    };
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return order;
    };
    queue.asyncAfter(300ms, [&] { append(3); });
    queue.async([&] { append(1); });
    queue.async([&] { append(2); });
    queue.drain();
    EXPECT_EQ(seen(), (std::vector<int>{1, 2}));
    std::this_thread::sleep_for(350ms);
    queue.drain();
    EXPECT_EQ(seen(), (std::vector<int>{1, 2, 3}));

    EXPECT_THROW(queue.sync([] { throw std::runtime_error("failed"); }), std::runtime_error);
    bool nested = false;
    queue.sync([&] { queue.sync([&] { nested = queue.isCurrent(); }); });
    EXPECT_TRUE(nested);
}

TEST(SerialQueue, CanBeReleasedFromOneOfItsOwnTasks)
{
    auto queue = std::make_shared<SerialQueue>("io.corvell.tandril.test");
    std::atomic<bool> ran{false};
    auto* raw = queue.get();
    raw->async([&ran, held = std::move(queue)]() mutable {
        held.reset();
        ran = true;
    });
    for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ran);
}

namespace {

struct SourceProbe {
    std::mutex mutex;
    std::condition_variable signal;
    std::vector<std::uint32_t> calls;

    FileObjectSource::Handler handler()
    {
        return [this](std::uint32_t events) {
            std::lock_guard lock(mutex);
            calls.push_back(events);
            signal.notify_all();
        };
    }
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, timeout, [&] { return calls.size() >= count; });
    }
    bool waitForEvent(std::uint32_t bit, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, timeout, [&] {
            return std::any_of(calls.begin(), calls.end(), [&](std::uint32_t events) { return (events & bit) != 0; });
        });
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    // A write may come in more than one call, so later calls can arrive while this is read.
    std::uint32_t call(std::size_t index)
    {
        std::lock_guard lock(mutex);
        return calls.at(index);
    }
};

} // namespace

TEST(FileObjectSource, FolderSourceSeesEntriesAndFileSourceFollowsItsInode)
{
    TemporaryFolder folder;
    const std::string file = folder / "HEAD";
    writeFile(file, "one");
    auto queue = std::make_shared<SerialQueue>("io.corvell.tandril.file-source");

    SourceProbe folderProbe;
    auto folderSource = FileObjectSource::create(openForEvents(folder.path()), FileObjectEvent::write, queue,
                                                 folderProbe.handler());
    ASSERT_NE(folderSource, nullptr);
    SourceProbe fileProbe;
    auto fileSource = FileObjectSource::create(
        openForEvents(file), FileObjectEvent::write | FileObjectEvent::extend | FileObjectEvent::remove | FileObjectEvent::rename,
        queue, fileProbe.handler());
    ASSERT_NE(fileSource, nullptr);

    writeFile(file, "two"); // in place: the file's source only
    ASSERT_TRUE(fileProbe.waitForCalls(1));
    EXPECT_TRUE(fileProbe.call(0) & FileObjectEvent::write);
    settle(100ms);
    EXPECT_EQ(folderProbe.count(), 0u);

    // Replacing by rename: the folder sees the entry, the old inode loses its last link.
    writeFile(folder / "HEAD.lock", "three");
    ASSERT_TRUE(folderProbe.waitForCalls(1));
    fs::rename(folder / "HEAD.lock", file);
    // The write above may have come in more than one call: wait for the removal itself.
    EXPECT_TRUE(fileProbe.waitForEvent(FileObjectEvent::remove));

    fileSource.reset();
    folderSource->cancel();
    const std::size_t before = folderProbe.count();
    writeFile(folder / "other", "x");
    settle(150ms);
    EXPECT_EQ(folderProbe.count(), before);
}

TEST(FileObjectSource, MissingObjectHasNoDescriptor)
{
    TemporaryFolder folder;
    EXPECT_LT(openForEvents(folder / "missing"), 0);
    int error = 0;
    EXPECT_EQ(FileObjectSource::create(-1, FileObjectEvent::write, std::make_shared<SerialQueue>("q"), [](std::uint32_t) {},
                                       &error),
              nullptr);
}

namespace {

std::unique_ptr<FileEventStream> makeStream(std::vector<FileEventStream::Folder> folders, Collector<FileEvent>& sink,
                                            double latency = 0.05)
{
    return FileEventStream::create(std::move(folders), latency, sink.handler(), "io.corvell.tandril.file-events");
}

bool hasEvent(Collector<FileEvent>& sink, const std::string& path, std::uint32_t flag)
{
    return sink.waitForItem([&](const FileEvent& event) { return event.path == path && (event.flags & flag); });
}

} // namespace

TEST(FileEventStream, RecursiveFolderFollowsNewSubfoldersAndReportsTheRace)
{
    TemporaryFolder root;
    fs::create_directories(root / "refs/heads");
    Collector<FileEvent> sink;
    auto stream = makeStream({{root / "refs", true}}, sink);
    ASSERT_NE(stream, nullptr);

    writeFile(root / "refs/heads/main", "abc");
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/main", FileEventFlag::itemCreated));

    // A folder that appears empty is watched without a rescan; what is made inside is seen.
    fs::create_directory(root / "refs/heads/feature");
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/feature", FileEventFlag::itemIsDir));
    settle(100ms);
    writeFile(root / "refs/heads/feature/x", "1");
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/feature/x", FileEventFlag::itemCreated));

    // A folder moved in with contents is reported for a rescan.
    fs::create_directories(root / "staging/deep");
    writeFile(root / "staging/deep/y", "2");
    fs::rename(root / "staging", root / "refs/heads/moved");
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/moved", FileEventFlag::mustScanSubDirs));
    writeFile(root / "refs/heads/moved/deep/z", "3");
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/moved/deep/z", FileEventFlag::itemCreated));

    for (const auto& event : sink.items()) {
        EXPECT_FALSE(event.flags & FileEventFlag::rootChanged) << event.path;
    }
}

TEST(FileEventStream, NonRecursiveFolderSeesOnlyItsOwnEntries)
{
    TemporaryFolder root;
    fs::create_directories(root / "objects/ab");
    Collector<FileEvent> sink;
    auto stream = makeStream({{root.path(), false}}, sink);
    ASSERT_NE(stream, nullptr);
    writeFile(root / "objects/ab/cdef", "blob");
    writeFile(root / "config", "[core]");
    EXPECT_TRUE(hasEvent(sink, root / "config", FileEventFlag::itemCreated));
    for (const auto& event : sink.items()) EXPECT_NE(event.path, root / "objects/ab/cdef");
}

TEST(FileEventStream, RemovedOrMovedFolderOrAncestorIsARootChange)
{
    struct Case {
        const char* name;
        std::function<void(const TemporaryFolder&)> change;
    };
    const std::vector<Case> cases{
        {"folder removed", [](const TemporaryFolder& t) { fs::remove_all(t / "project/.git"); }},
        {"ancestor moved", [](const TemporaryFolder& t) { fs::rename(t / "project", t / "renamed"); }},
        {"folder replaced",
         [](const TemporaryFolder& t) {
             fs::create_directories(t / "other");
             fs::rename(t / "project/.git", t / "old");
             fs::rename(t / "other", t / "project/.git");
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryFolder root;
        fs::create_directories(root / "project/.git/refs");
        Collector<FileEvent> sink;
        auto stream = makeStream({{root / "project/.git", true}}, sink);
        ASSERT_NE(stream, nullptr);
        testCase.change(root);
        EXPECT_TRUE(hasEvent(sink, root / "project/.git", FileEventFlag::rootChanged));
    }
}

TEST(FileEventStream, CollectsEventsForTheLatencyIntoOneBatch)
{
    TemporaryFolder root;
    Collector<FileEvent> sink;
    // Long enough that the writes below fall into one batch even on a loaded machine.
    auto stream = makeStream({{root.path(), true}}, sink, 1.0);
    ASSERT_NE(stream, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) writeFile(root / ("f" + std::to_string(i)), "x");
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink.waitUntil([](const auto& batches) { return !batches.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
    // On a machine so loaded that the writes themselves outlasted the latency, two batches are right.
    if (written - start > 500ms) GTEST_SKIP() << "writes took longer than the latency allows to judge";
    settle(100ms);
    EXPECT_EQ(sink.batches().size(), 1u);
    EXPECT_GE(sink.batches()[0].size(), 5u);
}

TEST(FileEventStream, StoppingDeliversWhatWasCollectedThenNothingAndReleasesTheWatches)
{
    TemporaryFolder root;
    fs::create_directories(root / "a/b/c");
    const std::size_t watchesBefore = InotifyHub::shared().watchCount();
    Collector<FileEvent> sink;
    auto stream = makeStream({{root.path(), true}, {root / "a/b", true}}, sink, 30.0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->folders().size(), 1u); // the nested folder is covered by the outer one
    EXPECT_GT(InotifyHub::shared().watchCount(), watchesBefore);
    // A second stream on the same folder shows when the reader thread has passed the event on:
    // both hear of it in one step.
    Collector<FileEvent> probeSink;
    auto probe = makeStream({{root / "a/b/c", false}}, probeSink);
    writeFile(root / "a/b/c/file", "x");
    ASSERT_TRUE(hasEvent(probeSink, root / "a/b/c/file", FileEventFlag::itemCreated));
    probe.reset();
    stream.reset(); // before the latency ran out
    ASSERT_EQ(sink.batches().size(), 1u);
    EXPECT_EQ(sink.batches()[0][0].path, root / "a/b/c/file");
    writeFile(root / "a/b/c/later", "x");
    settle(300ms);
    EXPECT_EQ(sink.batches().size(), 1u);
    EXPECT_EQ(InotifyHub::shared().watchCount(), watchesBefore);
}

TEST(FileEventStream, TooManyEventsBecomeRescansThatKeepWhatWasSaidOfTheStreamFolder)
{
    TemporaryFolder root;
    fs::create_directories(root / "watched");
    fs::create_directories(root / "marker");
    Collector<FileEvent> sink;
    // Nothing is delivered before the stream stops, so every event stays collected until then.
    auto stream = makeStream({{root / "watched", false}}, sink, 600.0);
    ASSERT_NE(stream, nullptr);
    // Events reach every stream in the order the kernel gave them: once the probe has its own,
    // the stream above has been given all that came before.
    Collector<FileEvent> probeSink;
    auto probe = makeStream({{root / "marker", false}}, probeSink);
    ASSERT_NE(probe, nullptr);

    fs::rename(root / "watched", root / "moved");
    // The watch follows the moved folder: far more entries than a batch holds one by one.
    for (int i = 0; i < 9000; ++i) fs::create_symlink("target", root / ("moved/" + std::to_string(i)));
    writeFile(root / "marker/done", "");
    ASSERT_TRUE(hasEvent(probeSink, root / "marker/done", FileEventFlag::itemCreated));
    stream.reset();

    std::uint32_t flags = 0;
    std::size_t count = 0;
    for (const auto& event : sink.items()) {
        ++count;
        if (event.path == root / "watched") flags |= event.flags;
    }
    EXPECT_LT(count, 8192u);
    EXPECT_TRUE(flags & FileEventFlag::mustScanSubDirs);
    EXPECT_TRUE(flags & FileEventFlag::userDropped);
    EXPECT_TRUE(flags & FileEventFlag::rootChanged) << "the root change was lost with the dropped events";
}

TEST(FileEventStream, AfterAKernelQueueOverflowFoldersChangedMeanwhileAreWatchedAgain)
{
    // A real overflow: the reader thread is held by the hub's lock while more events than the
    // kernel queues are made, then a folder is created and another replaced, whose events are lost.
    long queueLimit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 1'000'000) GTEST_SKIP() << "kernel queue limit " << queueLimit << " too large to fill";

    TemporaryFolder root;
    fs::create_directories(root / "refs/heads/old");
    writeFile(root / "refs/a", "");
    writeFile(root / "refs/b", "");
    Collector<FileEvent> sink;
    auto stream = makeStream({{root / "refs", true}}, sink);
    ASSERT_NE(stream, nullptr);
    {
        auto held = InotifyHub::shared().lock();
        const int a = ::open((root / "refs/a").c_str(), O_WRONLY);
        const int b = ::open((root / "refs/b").c_str(), O_WRONLY);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // Alternating files, so the kernel cannot merge the events; the margin covers what the
        // reader took into its buffer before it stopped.
        for (long i = 0; i < queueLimit + 8192; ++i) ASSERT_EQ(::write(i % 2 ? a : b, "x", 1), 1);
        ::close(a);
        ::close(b);
        fs::create_directories(root / "refs/heads/feature");
        fs::create_directory(root / "refs/heads/replacement");
        fs::remove(root / "refs/heads/old");
        fs::rename(root / "refs/heads/replacement", root / "refs/heads/old");
    }
    ASSERT_TRUE(sink.waitForItem([&](const FileEvent& event) {
        return event.path == root / "refs" && (event.flags & FileEventFlag::kernelDropped) &&
               (event.flags & FileEventFlag::mustScanSubDirs);
    }, 30s));

    writeFile(root / "refs/heads/feature/x", "1");
    writeFile(root / "refs/heads/old/y", "2");
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/feature/x", FileEventFlag::itemCreated));
    EXPECT_TRUE(hasEvent(sink, root / "refs/heads/old/y", FileEventFlag::itemCreated));
}

TEST(FileEventStream, DroppingALargeTreeOverflowsNoOtherStream)
{
    // Every watch released queues one event: a tree of more folders than the kernel queues must
    // be released while the reader keeps reading.
    long queueLimit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 100'000) GTEST_SKIP() << "kernel queue limit " << queueLimit << " too large to fill";

    TemporaryFolder root;
    const long folderCount = queueLimit + 4096;
    for (long i = 0; i < folderCount; ++i) {
        fs::create_directories(root / ("large/" + std::to_string(i / 100) + "/" + std::to_string(i % 100)));
    }
    fs::create_directories(root / "small");
    Collector<FileEvent> largeSink;
    auto large = makeStream({{root / "large", true}}, largeSink);
    ASSERT_NE(large, nullptr);
    ASSERT_TRUE(large->unwatchedFolders().empty()) << "the watch limit is too low for this test";
    Collector<FileEvent> smallSink;
    auto small = makeStream({{root / "small", true}}, smallSink);
    ASSERT_NE(small, nullptr);

    large.reset();
    // Reached the small stream after everything the release queued.
    writeFile(root / "small/after", "");
    ASSERT_TRUE(hasEvent(smallSink, root / "small/after", FileEventFlag::itemCreated));
    settle(300ms);
    for (const auto& event : smallSink.items()) {
        EXPECT_FALSE(event.flags & (FileEventFlag::kernelDropped | FileEventFlag::mustScanSubDirs)) << event.path;
    }
}
