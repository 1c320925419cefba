/*
 * The tests feed text to an accumulator and check when its callback is called and with what. A
 * delivery carries the heading and all output so far, until the text is cut to its last 65536
 * bytes. Reaching a byte or line threshold delivers at once; anything less waits for the timer or
 * a flush, so most tests set the timer to an hour to keep it out of the way.
 */
#include "app/workspace/commands/CommandRunOutputAccumulator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tandril {
namespace {

using namespace std::chrono_literals;

// Deliveries as the accumulator makes them, from any thread.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;

    // The callback keeps a pointer to this object, so a Deliveries is declared before the
    // accumulator that uses it and outlives it.
    CommandRunOutputAccumulator::Deliver deliver()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
            arrived.notify_all();
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return texts.size();
    }
    std::string last()
    {
        std::lock_guard lock(mutex);
        return texts.empty() ? std::string() : texts.back();
    }
    // The condition is also checked before waiting, so an earlier delivery is not missed. False
    // means ten seconds went by.
    bool waitForCount(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 10s, [&] { return texts.size() >= n; });
    }
};

constexpr auto never = std::chrono::hours(1);
const std::string marker = "[cut]\n";

TEST(CommandRunOutputAccumulator, DeliversAtTheByteAndLineThresholds)
{
    Deliveries bytes;
    CommandRunOutputAccumulator bySize("$ x\n", marker, bytes.deliver(), never);
    // The heading does not count: with its 4 bytes the text is already 16387 long, yet it takes
    // the 16384th byte of output to deliver.
    bySize.append(std::string(16383, 'a'));
    EXPECT_EQ(bytes.count(), 0u);
    bySize.append("b");
    ASSERT_EQ(bytes.count(), 1u);
    EXPECT_EQ(bytes.last(), "$ x\n" + std::string(16383, 'a') + "b");
    bySize.flush(); // nothing pending after a threshold delivery
    EXPECT_EQ(bytes.count(), 1u);

    Deliveries lines;
    CommandRunOutputAccumulator byLines("", marker, lines.deliver(), never);
    // Lone carriage returns are not lines. This holds 2 line feeds and the loop adds 49; those 51
    // deliver nothing, the next one does.
    byLines.append(std::string(60, '\r') + "\r\n\r\n");
    for (int i = 0; i < 49; ++i) byLines.append("\n");
    EXPECT_EQ(lines.count(), 0u);
    byLines.append("x\n");
    EXPECT_EQ(lines.count(), 1u);
}

TEST(CommandRunOutputAccumulator, SilentRunDeliversNothingEvenAtTheFinalFlush)
{
    Deliveries deliveries;
    CommandRunOutputAccumulator accumulator("$ x\n", marker, deliveries.deliver(), never);
    accumulator.flush();
    EXPECT_EQ(deliveries.count(), 0u);
    accumulator.append("tail");
    accumulator.flush();
    EXPECT_EQ(deliveries.last(), "$ x\ntail");
}

TEST(CommandRunOutputAccumulator, KeepsTheLastBytesAndMarksTheCut)
{
    Deliveries deliveries;
    CommandRunOutputAccumulator accumulator("$ x\n", marker, deliveries.deliver(), never);
    std::string big(70000, 'a');
    // Index 4464, the first of the last 65536 bytes: a cut one byte off would drop the Z or leave
    // an 'a' before it.
    big.replace(big.size() - 65536, 1, "Z");
    accumulator.append(big);
    ASSERT_EQ(deliveries.count(), 1u);
    EXPECT_EQ(deliveries.last(), marker + "Z" + std::string(65535, 'a'));
    accumulator.append("end");
    accumulator.flush();
    const auto last = deliveries.last();
    EXPECT_TRUE(last.starts_with(marker));
    EXPECT_TRUE(last.ends_with("end"));
    EXPECT_EQ(last.size(), marker.size() + 65536);
}

TEST(CommandRunOutputAccumulator, ACutInsideACharacterLeavesReplacementCharacters)
{
    Deliveries deliveries;
    CommandRunOutputAccumulator accumulator("", marker, deliveries.deliver(), never);
    // "é" is two bytes; the cut keeps only its second byte.
    accumulator.append("\xC3\xA9" + std::string(65535, 'b'));
    ASSERT_EQ(deliveries.count(), 1u);
    // The input is 65537 bytes, one too many. The orphaned second byte becomes U+FFFD, which takes
    // three bytes.
    EXPECT_EQ(deliveries.last(), marker + "\xEF\xBF\xBD" + std::string(65535, 'b'));
}

TEST(CommandRunOutputAccumulator, TricklingOutputArrivesWithTheTimedFlush)
{
    Deliveries deliveries;
    CommandRunOutputAccumulator accumulator("$ x\n", marker, deliveries.deliver(), 20ms);
    accumulator.append("one\n");
    accumulator.append("two\n");
    ASSERT_TRUE(deliveries.waitForCount(1));
    EXPECT_EQ(deliveries.last(), "$ x\none\ntwo\n");
    accumulator.flush();
    EXPECT_EQ(deliveries.count(), 1u);
}

} // namespace
} // namespace tandril
