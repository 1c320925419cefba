/*
 * Exercises UTF-8 stepping, trimming and letter tests on byte strings that may be malformed. A
 * step yields a scalar and its length, or no scalar and the number of bytes to skip, so that a
 * scan can go on after bad input.
 */
#include "core/UnicodeText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tandril;

TEST(UnicodeText, Utf8StepsFollowTheWellFormedTableAndCountMaximalSubparts)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<char32_t> scalar; // of the first step
        std::size_t length;             // of the first step
        bool valid;                     // of the whole text
    };
    // A failed step covers the longest start of a sequence that could still have been completed,
    // and at least one byte. F0 9F 98 lacks just its last byte and counts 3, whereas in E0 80 80
    // the second byte is already outside the range allowed after E0, so the length is 1.
    const std::vector<Case> cases{
        {"ascii", "a", U'a', 1, true},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2, true},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3, true},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
        {"highest scalar", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        {"overlong two bytes", std::string("\xC0\x80", 2), std::nullopt, 1, false},
        {"overlong three bytes", "\xE0\x80\x80", std::nullopt, 1, false},
        {"surrogate", "\xED\xA0\x80", std::nullopt, 1, false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 1, false},
        {"lead byte F5", "\xF5\x80", std::nullopt, 1, false},
        {"stray continuation", "\x80", std::nullopt, 1, false},
        {"unfinished at the end", "\xF0\x9F\x98", std::nullopt, 3, false},
        {"unfinished before ascii", "\xE2\x82z", std::nullopt, 2, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Utf8Step step = nextUtf8Step(testCase.text, 0);
        EXPECT_EQ(step.scalar, testCase.scalar);
        EXPECT_EQ(step.length, testCase.length);
        EXPECT_EQ(isValidUtf8(testCase.text), testCase.valid);
        EXPECT_EQ(isValidUtf8("ok " + testCase.text + " ok"), testCase.valid);
    }
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_EQ(utf8SequenceLength('a'), 1u);
    EXPECT_EQ(utf8SequenceLength(0xE2), 3u);
    EXPECT_EQ(utf8SequenceLength(0x80), 0u);
    // C1 could begin only overlong forms, so it counts as no lead byte, like the continuation byte
    // 80.
    EXPECT_EQ(utf8SequenceLength(0xC1), 0u);
}

TEST(UnicodeText, TrimmingAndLetterTestsKeepMalformedBytes)
{
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\u00A0 caf\u00E9\n\u2003"), "caf\u00E9");
    // FF is no white space, so trimming stops there and keeps it.
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \xFF x \xFF "), "\xFF x \xFF");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \t\n"), "");
    EXPECT_TRUE(containsOnlyLettersMarksAndNumbers("Stra\u00DFe42"));
    EXPECT_FALSE(containsOnlyLettersMarksAndNumbers("a b"));
    EXPECT_FALSE(containsOnlyLettersMarksAndNumbers("ab\xC3"));
}
