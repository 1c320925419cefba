/*
 * Feeds hand-built file events to an EventContext and checks which changes and topology
 * notifications come out, without touching a disk. Most tests go through run(), which builds a
 * context whose two callbacks write into an Outcome, hands it one batch and returns what was
 * gathered. The expectations are read straight after handleEvents returns, so they rely on the
 * callbacks having run by then.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/FileEventStream.h"
#include "services/watch/EventContext.h"
#include "core/FileSystemChange.h"

using namespace tandril;
using namespace tandril::FileEventFlag;

namespace {

// Keeps one entry per change callback, so a test can tell a single batch from several, and counts
// the topology callback separately.
struct Outcome {
    std::vector<std::vector<FileSystemChange>> calls;
    int topologyChanges = 0;

    // Joins the batches and orders them by path, then false before true, so expectations don't
    // depend on the delivery order. Duplicates are kept, so a change reported twice fails the
    // comparison.
    std::vector<FileSystemChange> sorted() const
    {
        std::vector<FileSystemChange> all;
        for (const auto& call : calls) all.insert(all.end(), call.begin(), call.end());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return std::tie(a.path, a.mustRescan) < std::tie(b.path, b.mustRescan);
        });
        return all;
    }
};

Outcome run(const std::set<std::string>& paths, const std::vector<FileEvent>& events)
{
    Outcome outcome;
    EventContext context(
        paths, [&](const std::vector<FileSystemChange>& changes) { outcome.calls.push_back(changes); },
        [&] { ++outcome.topologyChanges; });
    context.handleEvents(events);
    return outcome;
}

} // namespace

TEST(EventContext, AncestorsAreEveryProperAncestorAndTheRoot)
{
    // Null callbacks will do because no event is handled. Both paths share the same three
    // ancestors, and neither path is listed itself.
    EventContext context({"/r/.git/refs", "/r/.git/HEAD"}, nullptr, nullptr);
    EXPECT_EQ(context.ancestors(), (std::set<std::string>{"/", "/r", "/r/.git"}));
}

TEST(EventContext, FiltersAndClassifiesEvents)
{
    const std::set<std::string> paths{"/r/.git/refs", "/r/.git/HEAD"};
    struct Case {
        const char* name;
        FileEvent event;
        std::vector<FileSystemChange> changes;
        int topologyChanges;
    };
    // An ancestor's creation is reported but its metadata change is not. The topology count rises
    // for a folder event on a watched path or its ancestor and for rootChanged, but not for
    // folders deeper inside a root.
    const std::vector<Case> cases{
        {"file inside a root", {"/r/.git/refs/heads/main", itemModified | itemIsFile}, {{"/r/.git/refs/heads/main", false}}, 0},
        {"a file root itself", {"/r/.git/HEAD", itemRenamed | itemIsFile}, {{"/r/.git/HEAD", false}}, 0},
        {"path is standardized", {"/r/.git/./refs//tags/v1/", itemCreated | itemIsFile}, {{"/r/.git/refs/tags/v1", false}}, 0},
        {"sibling of a file root", {"/r/.git/index", itemModified | itemIsFile}, {}, 0},
        {"prefix-named sibling of a root", {"/r/.git/refs-old/x", itemCreated | itemIsFile}, {}, 0},
        {"modification of an ancestor", {"/r/.git", itemInodeMetaMod | itemIsDir}, {}, 0},
        {"ancestor folder created", {"/r/.git", itemCreated | itemIsDir}, {{"/r/.git", false}}, 1},
        {"ancestor file created", {"/r/.git", itemCreated | itemIsFile}, {{"/r/.git", false}}, 0},
        {"root folder removed", {"/r/.git/refs", itemRemoved | itemIsDir}, {{"/r/.git/refs", false}}, 1},
        {"folder inside a root created", {"/r/.git/refs/heads/f", itemCreated | itemIsDir}, {{"/r/.git/refs/heads/f", false}}, 0},
        {"root changed", {"/r/.git/refs", rootChanged}, {{"/r/.git/refs", true}}, 1},
        {"root changed of the parent folder", {"/r/.git", rootChanged}, {{"/r/.git", true}}, 1},
        {"dropped events below a root", {"/r/.git/refs/heads", mustScanSubDirs | itemIsDir}, {{"/r/.git/refs/heads", true}}, 0},
        {"kernel dropped on an ancestor", {"/r/.git", mustScanSubDirs | kernelDropped}, {{"/r/.git", true}}, 0},
        {"unrelated folder", {"/elsewhere", itemCreated | itemIsDir}, {}, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Outcome outcome = run(paths, {testCase.event});
        EXPECT_EQ(outcome.sorted(), testCase.changes);
        // sorted() would hide a split into several batches, so the number of calls is checked as
        // well.
        EXPECT_LE(outcome.calls.size(), 1u);
        EXPECT_EQ(outcome.topologyChanges, testCase.topologyChanges);
    }
}

TEST(EventContext, CollectsOneBatchWithDistinctChanges)
{
    // Four events give three changes: the repeated modification of a is merged, while its rescan
    // differs in the flag and stays separate.
    Outcome outcome = run({"/r/refs"}, {
                                           {"/r/refs/a", itemModified | itemIsFile},
                                           {"/r/refs/a", itemModified | itemIsFile},
                                           {"/r/refs/a", mustScanSubDirs},
                                           {"/r/refs/b", itemCreated | itemIsFile},
                                       });
    ASSERT_EQ(outcome.calls.size(), 1u);
    EXPECT_EQ(outcome.sorted(),
              (std::vector<FileSystemChange>{{"/r/refs/a", false}, {"/r/refs/a", true}, {"/r/refs/b", false}}));
    EXPECT_EQ(outcome.topologyChanges, 0);

    EXPECT_TRUE(run({"/r/refs"}, {}).calls.empty());
}

TEST(EventContext, TooManyDistinctChangesBecomeRescansOfEveryPath)
{
    const std::set<std::string> paths{"/r/refs", "/r/HEAD"};
    // Numbered names make the paths distinct, so count events give count changes with nothing
    // merged.
    auto batch = [](int count) {
        std::vector<FileEvent> events;
        for (int i = 0; i < count; ++i) events.push_back({"/r/refs/b" + std::to_string(i), itemModified | itemIsFile});
        return events;
    };

    // 511 distinct changes are still reported one by one; the 512th replaces the whole batch with
    // one rescan per watched path.
    Outcome below = run(paths, batch(511));
    ASSERT_EQ(below.calls.size(), 1u);
    EXPECT_EQ(below.calls[0].size(), 511u);

    auto events = batch(512);
    events.push_back({"/r/refs", rootChanged}); // after the cap: never looked at
    Outcome over = run(paths, events);
    ASSERT_EQ(over.calls.size(), 1u);
    EXPECT_EQ(over.sorted(), (std::vector<FileSystemChange>{{"/r/HEAD", true}, {"/r/refs", true}}));
    EXPECT_EQ(over.topologyChanges, 0);

    // A topology mark gathered before the cap still asks for a rebuild.
    auto marked = batch(511);
    // The mark is itself a change, a rescan of /r/refs, so with the 511 files it makes 512 and
    // reaches the cap.
    marked.insert(marked.begin(), {"/r/refs", rootChanged});
    Outcome markedOver = run(paths, marked);
    EXPECT_EQ(markedOver.topologyChanges, 1);
    EXPECT_EQ(markedOver.sorted(), (std::vector<FileSystemChange>{{"/r/HEAD", true}, {"/r/refs", true}}));
}
