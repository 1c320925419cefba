#include "core/StandardOrder.h"

#include <unicode/coll.h>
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

struct SharedCollator {
    std::mutex mutex; // ICU collators are not thread-safe for concurrent compare
    std::unique_ptr<icu::Collator> collator;

    SharedCollator()
    {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(collationLocale(), status));
        if (U_FAILURE(status) || !collator) {
            status = U_ZERO_ERROR;
            collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (collator) {
            status = U_ZERO_ERROR;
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
    std::stable_sort(values.begin(), values.end(), localizedStandardLess);
}

} // namespace tandril
