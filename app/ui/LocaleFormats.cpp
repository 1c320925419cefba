/*
 * Turns dates, relative offsets and string lists into localized text through ICU. Each public
 * function keeps its own map of formatters and passes it to cached(), which looks up the current
 * QLocale and makes a formatter the first time that locale is met. The text then crosses between
 * QString and ICU's string type by plain UTF-16 copies. A formatter that cannot be made leads to
 * an empty string, or for lists to a comma-separated join. The maps have no lock.
 */
#include "app/ui/LocaleFormats.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandril {

namespace {

// ICU's locale for QLocale(). Qt's "C" locale is what ICU itself takes under the C locale.
icu::Locale userLocale()
{
    // A default-constructed QLocale is read on each call, so a changed application locale takes
    // effect with the next text.
    const QLocale locale;
    if (locale.language() == QLocale::C) return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale made = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // A language tag ICU rejects falls back to its root locale, so callers still get a usable
    // locale.
    return U_FAILURE(status) ? icu::Locale::getRoot() : made;
}

QString fromUnicode(const icu::UnicodeString& text)
{
    // Both types hold UTF-16, so the cast needs no conversion. The length is passed because ICU's
    // buffer need not end in a zero, and QString makes its own copy, so the result outlives
    // `text`.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicode(const QString& text)
{
    // The explicit length keeps embedded zero characters, and the characters are copied.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// One formatter per locale name, made on first use; none when ICU cannot make one.
template <class Formatter>
Formatter* cached(std::map<std::string, std::unique_ptr<Formatter>>& cache,
                  Formatter* (*make)(const icu::Locale&))
{
    // The locale's ICU name is the key, so switching from one locale to another and back reuses
    // the first formatter.
    const icu::Locale locale = userLocale();
    auto found = cache.find(locale.getName());
    // A null from `make` is stored as well: a locale that failed once is not tried again and keeps
    // giving null.
    if (found == cache.end()) found = cache.emplace(locale.getName(), std::unique_ptr<Formatter>(make(locale))).first;
    // The map keeps ownership; callers use the pointer and must not delete it.
    return found->second.get();
}

// Shared last step of both date functions; a null format gives an empty string. The seconds are
// scaled to milliseconds and rounded down, towards the past on either side of 1970: 1234.5 ms
// becomes 1234 and -1.5 ms becomes -2.
QString formattedDate(const Date& date, icu::DateFormat* format)
{
    if (!format) return {};
    icu::UnicodeString text;
    // UDate counts milliseconds since 1970.
    format->format(std::floor(date.time_since_epoch().count() * 1000.0), text);
    return fromUnicode(text);
}

} // namespace

QString abbreviatedDateText(const Date& date)
{
    static std::map<std::string, std::unique_ptr<icu::DateFormat>> formats;
    // The template argument is spelled out because it cannot be deduced from a lambda; having no
    // captures, the lambda then converts to the plain function pointer cached() takes.
    return formattedDate(date, cached<icu::DateFormat>(formats, [](const icu::Locale& locale) {
                             return icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale);
                         }));
}

QString abbreviatedDateTimeText(const Date& date)
{
    // This map must stay separate from the one for plain dates: both hold the same type under the
    // same locale names, so a shared map would return whichever style was made first.
    static std::map<std::string, std::unique_ptr<icu::DateFormat>> formats;
    return formattedDate(date, cached<icu::DateFormat>(formats, [](const icu::Locale& locale) {
                             return icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                            icu::DateFormat::kShort, locale);
                         }));
}

QString relativeDateUnitText(int offset, RelativeDateUnit unit)
{
    static std::map<std::string, std::unique_ptr<icu::RelativeDateTimeFormatter>> formats;
    auto* format = cached<icu::RelativeDateTimeFormatter>(formats, [](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        // The null number format lets ICU choose the locale's own.
        auto* made = new icu::RelativeDateTimeFormatter(locale, nullptr, UDAT_STYLE_LONG,
                                                         UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            // The constructor reports failure through `status`, so an object exists even then and
            // has to be deleted before null is returned.
            delete made;
            return static_cast<icu::RelativeDateTimeFormatter*>(nullptr);
        }
        return made;
    });
    if (!format) return {};
    // Each enumerator has its case below, so this starting value stands only for a number outside
    // the enumeration.
    URelativeDateTimeUnit icuUnit = UDAT_REL_UNIT_DAY;
    switch (unit) {
    case RelativeDateUnit::second: icuUnit = UDAT_REL_UNIT_SECOND; break;
    case RelativeDateUnit::minute: icuUnit = UDAT_REL_UNIT_MINUTE; break;
    case RelativeDateUnit::hour: icuUnit = UDAT_REL_UNIT_HOUR; break;
    case RelativeDateUnit::day: icuUnit = UDAT_REL_UNIT_DAY; break;
    case RelativeDateUnit::week: icuUnit = UDAT_REL_UNIT_WEEK; break;
    case RelativeDateUnit::month: icuUnit = UDAT_REL_UNIT_MONTH; break;
    case RelativeDateUnit::year: icuUnit = UDAT_REL_UNIT_YEAR; break;
    }
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // The "format" form takes a word where the locale has one and counts otherwise.
    format->format(static_cast<double>(offset), icuUnit, text, status);
    return U_FAILURE(status) ? QString() : fromUnicode(text);
}

// Joins with the locale's own separators and falls back to ", " both when no formatter exists and
// when formatting fails, so the parts are not lost.
QString conjunctionListText(const QStringList& parts)
{
    static std::map<std::string, std::unique_ptr<icu::ListFormatter>> formats;
    auto* format = cached<icu::ListFormatter>(formats, [](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        auto* made = icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_NARROW, status);
        if (U_FAILURE(status)) {
            delete made;
            return static_cast<icu::ListFormatter*>(nullptr);
        }
        return made;
    });
    if (!format) return parts.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> items;
    items.reserve(static_cast<std::size_t>(parts.size()));
    // ICU reads a contiguous array of its own strings, so the parts are converted into a vector
    // that lives until the call is over.
    for (const auto& part : parts) items.push_back(toUnicode(part));
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    format->format(items.data(), static_cast<int32_t>(items.size()), text, status);
    return U_FAILURE(status) ? parts.join(QStringLiteral(", ")) : fromUnicode(text);
}

} // namespace tandril
