/*
 * Checks the character tests, UTF-8 decoding and blank test that the task parsers' text handling
 * offers, mostly against the general Unicode functions as reference.
 */
#include "services/tasks/TaskText.h"

#include "core/UnicodeText.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

namespace tandril {
namespace {

// The character tests answer ASCII without the character database; every code point must
// still get the database's answer.
TEST(TaskText, CharacterTestsAgreeWithTheCharacterDatabase)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and cannot come out of valid UTF-8, so they are skipped.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(tasktext::isWhitespaceOrNewline(c), tandril::isWhitespaceOrNewline(c)) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(tasktext::isUnicodeWhiteSpace(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(TaskText, DecodeAndBlank)
{
    EXPECT_EQ(tasktext::decode("aü€𝄞"), std::u32string(U"aü€𝄞"));
    EXPECT_EQ(tasktext::decode(""), std::u32string());
    // In order: a sequence cut short, an overlong zero, a surrogate, a value above U+10FFFF and a
    // stray byte. Malformed text does not count as blank.
    for (const char* malformed : {"\xC3", "a\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xFF"}) {
        EXPECT_FALSE(tasktext::decode(malformed)) << malformed;
        EXPECT_FALSE(tasktext::isBlank(malformed)) << malformed;
    }
    for (const char* text : {"", " \t\r\n", "\xC2\xA0\xE2\x80\xA8\xE3\x80\x80", " x ", "\xC2\x85", "·"}) {
        EXPECT_EQ(tasktext::isBlank(text), trimmingWhitespaceAndNewlines(text).empty()) << text;
    }
}

} // namespace
} // namespace tandril
