/*
 * Checks how the raw bytes of a command's output turn into text events and a tail of limited size.
 * `readChunks` stands in for the process: it hands its chunks to `readOutputStream` one by one,
 * then signals the end, and records the events and the returned tail. The tests go from line
 * splitting and UTF-8 repair to the size limits, a failing read and the JSON form of an event.
 */
#include "services/commands/CommandOutputReader.h"
#include "services/commands/OutputTail.h"
#include "services/commands/Utf8Repair.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tandril;

namespace {

struct ReadOutcome {
    std::vector<std::string> events;
    std::string tail;
};

ReadOutcome readChunks(const std::vector<std::string>& chunks,
                       RepositoryCommandOutput::Stream kind = RepositoryCommandOutput::Stream::standardOutput)
{
    std::deque<std::string> queue(chunks.begin(), chunks.end());
    ReadOutcome outcome;
    outcome.tail = readOutputStream(
        [&]() -> std::optional<std::string> {
            // Only nullopt ends the stream; an empty string is just a chunk without bytes, and
            // reading goes on after it.
            if (queue.empty()) return std::nullopt;
            std::string next = std::move(queue.front());
            queue.pop_front();
            return next;
        },
        kind,
        [&](const RepositoryCommandOutput& output) {
            EXPECT_EQ(output.stream, kind);
            outcome.events.push_back(output.text);
        });
    return outcome;
}

const std::string replacement = "\xEF\xBF\xBD";
const std::string fourByteCharacter = "\xF0\x9F\x8C\xB3"; // U+1F333

} // namespace

TEST(CommandOutputReader, DeliversTheLinesEachChunkCompletes)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> events;
        std::string tail;
    };
    // An event holds all lines that a chunk completes, not one line each. In the first case "ab"
    // completes nothing, "c\nd" completes "abc\n" and holds back "d", and the last chunk gives
    // "de\nf\n" as one event. In the last case E2 82 is the start of a three-byte character and
    // becomes one U+FFFD, while C0 and AF can't belong to any character and become one each.
    const std::vector<Case> cases = {
        {"lines completed across chunks", {"ab", "c\nd", "e\nf\n"}, {"abc\n", "de\nf\n"}, "abc\nde\nf\n"},
        {"unterminated last line at the end", {"x\ny"}, {"x\n", "y"}, "x\ny"},
        {"empty stream", {}, {}, ""},
        {"empty chunks give no event", {"", "a", ""}, {"a"}, "a"},
        {"a single line feed", {"\n"}, {"\n"}, "\n"},
        {"empty lines stay", {"a\n\n\nb\n"}, {"a\n\n\nb\n"}, "a\n\n\nb\n"},
        {"CR LF is kept as is", {"a\r\nb\r\n"}, {"a\r\nb\r\n"}, "a\r\nb\r\n"},
        {"a lone CR ends no line", {"50%\r", "100%\r", "\n"}, {"50%\r100%\r\n"}, "50%\r100%\r\n"},
        {"character split across chunks stays whole",
         {"a" + fourByteCharacter.substr(0, 2), fourByteCharacter.substr(2) + "\n"},
         {"a" + fourByteCharacter + "\n"},
         "a" + fourByteCharacter + "\n"},
        {"invalid byte becomes U+FFFD", {"a\xFF" "b\n"}, {"a" + replacement + "b\n"}, "a" + replacement + "b\n"},
        {"one U+FFFD per maximal ill-formed subpart",
         {"\xE2\x82" "x\xC0\xAF\n"},
         {replacement + "x" + replacement + replacement + "\n"},
         replacement + "x" + replacement + replacement + "\n"},
    };
    for (const auto& c : cases) {
        auto outcome = readChunks(c.chunks);
        EXPECT_EQ(outcome.events, c.events) << c.name;
        EXPECT_EQ(outcome.tail, c.tail) << c.name;
    }
}

TEST(CommandOutputReader, KeepsTheLast65536BytesWhateverTheChunking)
{
    std::string bytes;
    // The repeating alphabet makes a tail cut at a slightly wrong place visible: the expected text
    // starts at byte 70000 - 65536 = 4464, which is an 's'.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    const std::string expected = bytes.substr(70000 - 65536);

    EXPECT_EQ(readChunks({bytes}).tail, expected);
    std::vector<std::string> small;
    for (std::size_t at = 0; at < bytes.size(); at += 1000) small.push_back(bytes.substr(at, 1000));
    EXPECT_EQ(readChunks(small).tail, expected);

    // A chunk of exactly the limit must push out everything before it, leaving nothing of
    // "prefix".
    std::string exact = bytes.substr(0, 65536);
    EXPECT_EQ(readChunks({"prefix", exact}).tail, exact);
}

TEST(CommandOutputReader, TailCutInsideACharacterStartsWithReplacement)
{
    OutputTail tail(5);
    tail.append("ab" + fourByteCharacter + "cd"); // the cut keeps 3 continuation bytes, then "cd"
    // The limit applies to the raw bytes. Repair happens afterwards and may lengthen the text:
    // three replacements of 3 bytes plus "cd" make 11 bytes.
    EXPECT_EQ(tail.bytes().size(), 5u);
    EXPECT_EQ(tail.text(), replacement + replacement + replacement + "cd");
}

TEST(CommandOutputReader, AReadFailureDropsTheUnfinishedLine)
{
    // The first read gives one full line and the start of another; the second throws. The
    // exception reaches the caller and "done\n" stays delivered, but "abc" is not handed on,
    // unlike an unterminated line at a normal end of stream.
    int calls = 0;
    std::vector<std::string> events;
    EXPECT_THROW(readOutputStream(
                     [&]() -> std::optional<std::string> {
                         if (calls++ == 0) return std::string("done\nabc");
                         throw std::runtime_error("read failed");
                     },
                     RepositoryCommandOutput::Stream::standardError,
                     [&](const RepositoryCommandOutput& output) { events.push_back(output.text); }),
                 std::runtime_error);
    EXPECT_EQ(events, std::vector<std::string>{"done\n"});
}

TEST(CommandOutputReader, AnOverlongLineIsHandedOnEarlyAtACharacterBoundary)
{
    // 65,535 ASCII bytes then a four-byte character: the limit is passed inside the character.
    std::string line(65535, 'x');
    line += fourByteCharacter;
    // The first chunk holds 65,535 ASCII bytes and 2 of the character's 4. The event stops before
    // the character, and those 2 bytes wait for the rest in the next chunk. The remainder has no
    // line feed, so it is delivered when the stream ends.
    auto outcome = readChunks({line.substr(0, 65537), line.substr(65537) + "tail"});
    ASSERT_EQ(outcome.events.size(), 2u);
    EXPECT_EQ(outcome.events[0], std::string(65535, 'x'));
    EXPECT_EQ(outcome.events[1], fourByteCharacter + "tail");
}

// The length returned covers what can be handed on now. A valid but unfinished character at the
// end is left out, since later bytes may complete it: "a" plus 3 of 4 bytes gives 1.
TEST(Utf8Repair, CompletePrefixNeverSplitsACharacter)
{
    EXPECT_EQ(completeUtf8PrefixLength("abc"), 3u);
    EXPECT_EQ(completeUtf8PrefixLength("a" + fourByteCharacter), 5u);
    EXPECT_EQ(completeUtf8PrefixLength("a" + fourByteCharacter.substr(0, 3)), 1u);
    EXPECT_EQ(completeUtf8PrefixLength("a\xFF"), 2u); // invalid bytes can never be completed
}

TEST(RepositoryCommandOutput, CodesStreamAsItsRawValue)
{
    RepositoryCommandOutput output{RepositoryCommandOutput::Stream::standardError, "x\n"};
    Json json = toJson(output);
    EXPECT_EQ(json, Json::parse(R"({"stream":"standardError","text":"x\n"})"));
    EXPECT_EQ(decodeJson<RepositoryCommandOutput>(json), output);
    // A stream name outside the known values is a decoding error and does not fall back to a
    // default.
    EXPECT_THROW(decodeJson<RepositoryCommandOutput>(Json::parse(R"({"stream":"stderr","text":""})")),
                 JsonDecodingError);
}
