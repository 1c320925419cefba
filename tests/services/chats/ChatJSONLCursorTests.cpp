/*
 * Grows small JSON Lines files between calls and checks which records each call hands on, how many
 * bytes it reports and what state the cursor keeps. The parameterized tests share one Reader whose
 * cursor lives across its calls, so the order of writes and reads is part of each scenario. They
 * repeat with several chunk sizes, because the result must not depend on where a chunk ends. The
 * plain tests after them cover early stops and paths that are not regular files.
 */
#include "services/chats/ChatJSONLCursor.h"

#include "ChatTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace tandril {
namespace {

using testing::appendFile;
using testing::TemporaryFolder;
using testing::writeFile;

// The fixture fills path and chunkSize by position and leaves the rest at their defaults, so a new
// field belongs after those two.
struct Reader {
    std::string path;
    std::size_t chunkSize;
    std::size_t maxRecordBytes = chatRecordLimit;
    std::size_t carryOverLimit = 65'536;
    ChatJSONLCursor cursor;

    // The "n" values of the records handed on by one call.
    std::vector<int> read(std::uint64_t* bytes = nullptr)
    {
        std::vector<int> seen;
        // An object without "n" is listed as -1, so an unexpected record shows up in the
        // comparison instead of vanishing.
        const auto count = readRecords(
            path, cursor, maxRecordBytes,
            [&seen](Json& record) { seen.push_back(record.value("n", -1)); }, {},
            {.chunkSize = chunkSize, .carryOverLimit = carryOverLimit});
        if (bytes) *bytes = count;
        return seen;
    }
};

class ChatJSONLCursorTest : public ::testing::TestWithParam<std::size_t> {
protected:
    // Members are initialized from top to bottom: path is built from folder, and reader copies
    // path, so this order must stay.
    TemporaryFolder folder;
    std::string path = folder / "log.jsonl";
    Reader reader{path, GetParam()};
};

TEST_P(ChatJSONLCursorTest, EmptyFileAndUnchangedFileReadNothing)
{
    writeFile(path, "");
    std::uint64_t bytes = 1;
    EXPECT_TRUE(reader.read(&bytes).empty());
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(reader.cursor, ChatJSONLCursor{});

    writeFile(path, "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(reader.read(), (std::vector<int>{1, 2}));
    const auto before = reader.cursor;
    EXPECT_TRUE(reader.read(&bytes).empty());
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(reader.cursor, before);
}

TEST_P(ChatJSONLCursorTest, FinalRecordWithoutLineFeedIsHandedOnOnce)
{
    writeFile(path, "{\"n\":1}\n{\"n\":2}");
    EXPECT_EQ(reader.read(), (std::vector<int>{1, 2}));
    // The tail is already whole JSON, so it is handed on without its line feed; this flag keeps
    // the next read from delivering 2 again.
    EXPECT_TRUE(reader.cursor.consumedFinalRecord);
    EXPECT_TRUE(reader.read().empty());

    // The writer finishes that record (with more of it) and appends others.
    appendFile(path, " \r\n{\"n\":3}\n{\"n\":4");
    // The appended blank, CR and LF only end record 2, which was already delivered. The unfinished
    // 4 is not valid JSON yet and waits.
    EXPECT_EQ(reader.read(), (std::vector<int>{3}));
    appendFile(path, "5}\n{\"n\":6}\n");
    // The kept text ending in 4 joins the appended "5}", giving the single value 45.
    EXPECT_EQ(reader.read(), (std::vector<int>{45, 6}));
    EXPECT_FALSE(reader.cursor.consumedFinalRecord);
    EXPECT_FALSE(reader.cursor.discardingRecord);
}

TEST_P(ChatJSONLCursorTest, IncompleteLastRecordWaitsForItsLineFeed)
{
    writeFile(path, "{\"n\":1}\n{\"n\":");
    EXPECT_EQ(reader.read(), (std::vector<int>{1}));
    EXPECT_EQ(reader.cursor.pending, "{\"n\":");
    // The text is cut between the two UTF-8 bytes of "é" (C3 A9), so the kept tail has to be raw
    // bytes and not checked text.
    appendFile(path, "2, \"text\": \"caf\xC3");
    EXPECT_TRUE(reader.read().empty());
    appendFile(path, "\xA9\"}\n");
    EXPECT_EQ(reader.read(), (std::vector<int>{2}));
    EXPECT_TRUE(reader.cursor.pending.empty());
}

TEST_P(ChatJSONLCursorTest, RecordLimitIsInclusiveAndOversizedRecordsAreSkippedAcrossCalls)
{
    // This record is 12 + 20 + 2 = 34 bytes and sets the limit; the line feed does not count
    // towards it. The next one has 35 bytes.
    const std::string exact = "{\"n\":1,\"t\":\"" + std::string(20, 'a') + "\"}";
    reader.maxRecordBytes = exact.size();
    writeFile(path, exact + "\n");
    EXPECT_EQ(reader.read(), (std::vector<int>{1}));

    const std::string tooLong = "{\"n\":2,\"t\":\"" + std::string(21, 'a') + "\"}";
    appendFile(path, tooLong.substr(0, 10));
    // The first 10 bytes are still within the limit, so the record turns out to be too long only
    // in the next call, which must skip to its line feed and resume with 3.
    reader.read();
    appendFile(path, tooLong.substr(10) + "\n{\"n\":3}\n");
    EXPECT_EQ(reader.read(), (std::vector<int>{3}));
}

TEST_P(ChatJSONLCursorTest, NonObjectsAndBrokenRecordsAreSkipped)
{
    // Trailing text spoils the whole line, so 2 is dropped, while the CR before the last line feed
    // is accepted.
    writeFile(path, "\n  \n[1,2]\n\"text\"\n42\n{broken\n{\"n\":1}\n{\"n\":2} trailing\n{\"n\":3}\r\n");
    EXPECT_EQ(reader.read(), (std::vector<int>{1, 3}));
}

TEST_P(ChatJSONLCursorTest, LongPartialRecordIsReadAgainInsteadOfKept)
{
    reader.carryOverLimit = 16;
    writeFile(path, "{\"n\":1}\n{\"n\":2,\"t\":\"" + std::string(40, 'x'));
    EXPECT_EQ(reader.read(), (std::vector<int>{1}));
    EXPECT_TRUE(reader.cursor.pending.empty());
    // The partial record has 52 bytes, more than the 16 that may be kept. The offset therefore
    // goes back to 8, just after the first line, and the next call reads the record from its
    // start.
    EXPECT_EQ(reader.cursor.offset, 8u);
    appendFile(path, "\"}\n");
    EXPECT_EQ(reader.read(), (std::vector<int>{2}));
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, ChatJSONLCursorTest, ::testing::Values(1, 2, 3, 7, 65'536));

TEST(ChatJSONLCursor, StoppingHandlerLeavesOffsetAtTheEndOfTheChunk)
{
    TemporaryFolder folder;
    const auto path = folder / "log.jsonl";
    writeFile(path, "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
    ChatJSONLCursor cursor;
    std::vector<int> seen;
    // Two 8-byte lines fill the 16-byte chunk. The handler stops after record 1, yet the offset
    // and the byte count cover the whole chunk, including record 2 that was not handed on.
    const auto bytes = readRecordsWhile(
        path, cursor, chatRecordLimit,
        [&seen](Json& record) {
            seen.push_back(record.value("n", -1));
            return false;
        },
        {}, {.chunkSize = 16});
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(cursor.offset, 16u);
}

TEST(ChatJSONLCursor, StoppedReadHandsOnNothingAndStaysResumable)
{
    TemporaryFolder folder;
    const auto path = folder / "log.jsonl";
    writeFile(path, "{\"n\":1}");
    std::stop_source stop;
    stop.request_stop();
    ChatJSONLCursor cursor;
    int count = 0;
    readRecords(path, cursor, chatRecordLimit, [&count](Json&) { ++count; }, stop.get_token());
    EXPECT_EQ(count, 0);
    // The same cursor still delivers the record, so a stopped call must not mark it as consumed.
    readRecords(path, cursor, chatRecordLimit, [&count](Json&) { ++count; });
    EXPECT_EQ(count, 1);
}

TEST(ChatJSONLCursor, SpecialFilesAndMissingFilesReadNothingWithoutBlocking)
{
    TemporaryFolder folder;
    const auto fifo = folder / "log.jsonl";
    // Without this check a failed mkfifo would leave a missing path, and the FIFO case would pass
    // without being tested.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ChatJSONLCursor cursor;
    // A nonzero start shows that a path that cannot be read leaves the cursor alone rather than
    // resetting it.
    cursor.offset = 3;
    // A FIFO with no writer would block a plain open for ever.
    EXPECT_EQ(readRecords(fifo, cursor, chatRecordLimit, [](Json&) { FAIL(); }), 0u);
    EXPECT_EQ(readRecords(folder.path(), cursor, chatRecordLimit, [](Json&) { FAIL(); }), 0u);
    EXPECT_EQ(readRecords(folder / "missing", cursor, chatRecordLimit, [](Json&) { FAIL(); }), 0u);
    EXPECT_EQ(cursor.offset, 3u);
}

} // namespace
} // namespace tandril
