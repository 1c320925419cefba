/*
 * Orders and searches names with ICU. Ordering goes through one shared collator, used under its
 * mutex, and falls back to plain byte order when ICU cannot serve. Searching uses neither the
 * collator nor the lock: it folds the needle and the text to the same bare form and looks for one
 * inside the other byte by byte.
 */
#include "core/StandardOrder.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace tandril {
namespace {

// Under the C/POSIX locale ICU picks en_US_POSIX, whose order is not this one, so use root then.
icu::Locale collationLocale()
{
    icu::Locale locale = icu::Locale::getDefault();
    const char* name = locale.getName();
    if (name == nullptr || *name == '\0' || std::strstr(name, "POSIX") != nullptr ||
        std::strcmp(name, "c") == 0 || std::strcmp(name, "C") == 0) {
        return icu::Locale::getRoot();
    }
    return locale;
}

// Keeps the collator together with its lock. The pointer stays null when both attempts to create a
// collator fail, so it must be tested before use.
struct SharedCollator {
    std::mutex mutex; // ICU collators are not thread-safe for concurrent compare
    std::unique_ptr<icu::Collator> collator;

    SharedCollator()
    {
        UErrorCode status = U_ZERO_ERROR;
        // The default locale is read only here, at the first comparison; a later change of it does
        // not alter the order.
        collator.reset(icu::Collator::createInstance(collationLocale(), status));
        if (U_FAILURE(status) || !collator) {
            // ICU calls do nothing when handed a status that already holds a failure, so it is
            // cleared before the second attempt.
            status = U_ZERO_ERROR;
            collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (collator) {
            status = U_ZERO_ERROR;
            // Secondary strength ignores case but still tells accents apart: "a" equals "A" and
            // differs from "á". Numeric collation puts "file2" before "file10".
            collator->setStrength(icu::Collator::SECONDARY);
            collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
    }
};

SharedCollator& sharedCollator()
{
    static SharedCollator instance;
    return instance;
}

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b)
{
    auto& shared = sharedCollator();
    std::lock_guard lock(shared.mutex);
    if (!shared.collator) {
        return a.compare(b);
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = shared.collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) {
        return a.compare(b);
    }
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

void sortLocalizedStandard(std::vector<std::string>& values)
{
    // Names that compare equal, such as "Readme" and "README", keep the order they came in. Each
    // comparison takes the collator's mutex, which is not recursive, so this must not be called
    // with it held.
    std::stable_sort(values.begin(), values.end(), localizedStandardLess);
}

std::string foldedForStandardMatching(std::string_view text)
{
    // ASCII folds to its lower case and has no marks: most names and branches take this path.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Folding comes first, then the decomposition splits marks from their letters: "É" becomes
    // "é", then "e" with a separate accent, and the loop below leaves "e". Full case folding may
    // also lengthen the text, as "ß" becomes "ss".
    unicode.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status) && decomposition != nullptr) {
        icu::UnicodeString decomposed = decomposition->normalize(unicode, status);
        // If normalization fails the folded text is used as it is, so accents built into a letter
        // then still count.
        if (U_SUCCESS(status)) unicode = decomposed;
    }
    // Diacritics are the nonspacing marks that the decomposition split off.
    icu::UnicodeString bare;
    for (int32_t index = 0; index < unicode.length();) {
        UChar32 scalar = unicode.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) bare.append(scalar);
        // A scalar outside the basic plane takes two UTF-16 units, so the step depends on the
        // scalar.
        index += U16_LENGTH(scalar);
    }
    std::string result;
    bare.toUTF8String(result);
    return result;
}

LocalizedStandardMatcher::LocalizedStandardMatcher(std::string_view needle) : folded_(foldedForStandardMatching(needle)) {}

bool LocalizedStandardMatcher::matches(std::string_view text) const
{
    // find() reports an empty string at position 0, so without this test an empty needle would
    // match every text. A needle made up only of nonspacing marks folds to nothing and ends here
    // too.
    if (folded_.empty()) return false;
    return foldedForStandardMatching(text).find(folded_) != std::string::npos;
}

bool localizedStandardContains(std::string_view text, std::string_view needle)
{
    return LocalizedStandardMatcher(needle).matches(text);
}

} // namespace tandril
