/*
 * Turns raw chat text into one-line titles of limited length. White space is collapsed first, so
 * it does not use up the limit, and the result is then cut at grapheme boundaries found by ICU, so
 * an accented letter or a joined emoji is not split.
 */
#include "services/chats/ChatText.h"

#include "core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace tandril {

namespace {

// Byte offsets of the first `limit` + 1 grapheme boundaries after the start; stops early.
std::size_t graphemePrefixBytes(std::string_view text, std::size_t count, bool& longer)
{
    // Returns the byte length of the first `count` graphemes, or the whole size when there are
    // fewer; `longer` tells whether more follow. An iterator carries its text and position, hence
    // one per thread.
    longer = false;
    UErrorCode status = U_ZERO_ERROR;
    // Making an iterator costs far more than using one, and titles are cut for every record.
    thread_local std::unique_ptr<icu::BreakIterator> cached(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::BreakIterator* iterator = cached.get();
    // `status` covers creation only on a thread's first call, so later calls depend on the null
    // check. Without an iterator the text counts as fitting and stays uncut.
    if (U_FAILURE(status) || !iterator) return text.size();
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();
    iterator->setText(utext, status);
    std::size_t boundary = 0;
    std::size_t seen = 0;
    int32_t position = iterator->first();
    while (seen < count) {
        position = iterator->next();
        if (position == icu::BreakIterator::DONE) break;
        // Positions in a UTF-8 UText are byte offsets, so they can be used on `text` directly.
        boundary = static_cast<std::size_t>(position);
        ++seen;
    }
    if (seen == count && iterator->next() != icu::BreakIterator::DONE) longer = true;
    utext_close(utext);
    return seen < count ? text.size() : boundary;
}

} // namespace

std::optional<std::string> normalizedChatText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = nextUtf8Step(text, offset);
        const std::size_t start = offset;
        offset += step.length;
        if (step.scalar && u_hasBinaryProperty(static_cast<UChar32>(*step.scalar), UCHAR_WHITE_SPACE)) {
            // The space is written only when another character follows, which trims both ends: `"
            // a \n b "` becomes `"a b"`.
            pendingSpace = !result.empty();
            continue;
        }
        if (pendingSpace) result.push_back(' ');
        pendingSpace = false;
        // Bytes that decode to no scalar are copied unchanged.
        result.append(text.substr(start, step.length));
    }
    if (result.empty()) return std::nullopt;
    return result;
}

std::string prefixCharacters(std::string_view text, std::size_t count)
{
    if (text.size() <= count) return std::string(text);
    bool longer = false;
    return std::string(text.substr(0, graphemePrefixBytes(text, count, longer)));
}

std::string truncatedChatTitle(std::string text)
{
    // Every character takes at least one byte, so a short text needs no counting.
    if (text.size() <= 120) return text;
    bool longer = false;
    const auto cut120 = graphemePrefixBytes(text, 120, longer);
    if (!longer) return text;
    bool unused = false;
    // The ellipsis takes the 120th place: 121 characters become 119 plus the ellipsis, while
    // exactly 120 stay whole. Counting again within the first cut avoids handing ICU the whole
    // text twice.
    return text.substr(0, graphemePrefixBytes(std::string_view(text).substr(0, cut120), 119, unused)) + "\u2026";
}

std::optional<std::string> chatTitleText(std::string_view text)
{
    auto normalized = normalizedChatText(text);
    if (!normalized) return std::nullopt;
    return truncatedChatTitle(std::move(*normalized));
}

} // namespace tandril
