/*
 * Lower-cases UTF-8 text and searches it without regard to case, through ICU.
 */
#include "services/tools/CaseFolding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tandril {

std::string lowercasedText(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A Turkish locale would turn "I" into a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view query)
{
    auto fold = [](std::string_view value) {
        icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
        unicode.foldCase();
        return unicode;
    };
    // Both sides are folded whole first, as folding can change lengths: "ß" becomes "ss".
    return fold(text).indexOf(fold(query)) >= 0;
}

} // namespace tandril
