/*
 * Turns the date and number texts of service answers into values, or into nothing when a text
 * departs from its form. The date readers move one position through the text: `readDigits` and
 * `expect` each step past what they accept, so the checks chained with `||` must stay in reading
 * order. The fields then go to `makeDate`, which checks their ranges and the calendar and converts
 * them to seconds since the epoch in UTC. No state is kept between calls.
 */
#include "services/hosting/HostingDates.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

namespace tandril {

namespace {

// Reads exactly `count` digits at `position`.
bool readDigits(std::string_view text, std::size_t& position, std::size_t count, int& value)
{
    if (position + count > text.size()) return false;
    value = 0;
    for (std::size_t index = 0; index < count; ++index) {
        char c = text[position + index];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // The position moves only once all `count` digits were accepted; after a failure it stands
    // where it was, though `value` may hold part of a number.
    position += count;
    return true;
}

bool expect(std::string_view text, std::size_t& position, char c)
{
    if (position >= text.size() || text[position] != c) return false;
    ++position;
    return true;
}

std::optional<Date> makeDate(int year, int month, int day, int hour, int minute, int second, double fraction,
                             int offsetSeconds)
{
    using namespace std::chrono;
    // The readers accept digits but no sign, so hour, minute and second need no lower bound. A
    // second of 60 passes, as a leap second has it, and runs over: 23:59:60 becomes 00:00:00 of
    // the next day.
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // Rejects days the month does not have. Without this check 2023-02-30 would slide on to 2
    // March in the `sys_days` conversion.
    if (!date.ok()) return std::nullopt;
    // A zone ahead of UTC has a positive offset, which is taken away: 12:30 at "+02:00" (7200
    // seconds) becomes 10:30 UTC.
    auto instant = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - seconds(offsetSeconds);
    return Date(duration<double>(instant.time_since_epoch()) + duration<double>(fraction));
}

} // namespace

std::optional<Date> parseInternetDateTime(std::string_view text, bool fractionalSeconds)
{
    std::size_t p = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, p, 4, year) || !expect(text, p, '-') || !readDigits(text, p, 2, month) ||
        !expect(text, p, '-') || !readDigits(text, p, 2, day) || !expect(text, p, 'T') ||
        !readDigits(text, p, 2, hour) || !expect(text, p, ':') || !readDigits(text, p, 2, minute) ||
        !expect(text, p, ':') || !readDigits(text, p, 2, second)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (fractionalSeconds) {
        // In this mode the fraction is mandatory, so a text in whole seconds reads as nothing.
        if (!expect(text, p, '.')) return std::nullopt;
        std::size_t start = p;
        double scale = 0.1;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            // ".250" adds 2 * 0.1, then 5 * 0.01, then 0, which gives 0.25.
            fraction += (text[p] - '0') * scale;
            scale /= 10;
            ++p;
        }
        // A "." without a digit behind it is no fraction.
        if (p == start) return std::nullopt;
    }
    int offset = 0;
    if (p < text.size() && text[p] == 'Z') {
        ++p;
    } else if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        int sign = text[p] == '-' ? -1 : 1;
        ++p;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, p, 2, offsetHours) || !expect(text, p, ':') || !readDigits(text, p, 2, offsetMinutes) ||
            offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
        offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (p != text.size()) return std::nullopt;
    return makeDate(year, month, day, hour, minute, second, fraction, offset);
}

std::optional<Date> parseServiceDate(std::string_view text)
{
    // A text with a fraction fails this first try at its ".", where a zone is expected, so at most
    // one of the two tries can succeed.
    if (auto date = parseInternetDateTime(text, false)) return date;
    return parseInternetDateTime(text, true);
}

std::optional<Date> parseHttpDate(std::string_view text)
{
    static constexpr std::array<std::string_view, 7> weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "EEE, dd MMM yyyy HH:mm:ss GMT" is exactly 29 characters.
    if (text.size() != 29) return std::nullopt;
    bool weekdayKnown = false;
    for (auto name : weekdays) weekdayKnown = weekdayKnown || text.substr(0, 3) == name;
    if (!weekdayKnown || text.substr(3, 2) != ", ") return std::nullopt;
    std::size_t p = 5;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = 0;
    if (!readDigits(text, p, 2, day) || !expect(text, p, ' ')) return std::nullopt;
    for (std::size_t index = 0; index < months.size(); ++index) {
        // `p` is 8 here, and the fixed length of 29 keeps the three letters inside the text. "Nov"
        // stands at index 10 and gives month 11.
        if (text.substr(p, 3) == months[index]) month = static_cast<int>(index) + 1;
    }
    if (month == 0) return std::nullopt;
    p += 3;
    // After the seconds `p` is 25, which leaves exactly the four characters of " GMT".
    if (!expect(text, p, ' ') || !readDigits(text, p, 4, year) || !expect(text, p, ' ') ||
        !readDigits(text, p, 2, hour) || !expect(text, p, ':') || !readDigits(text, p, 2, minute) ||
        !expect(text, p, ':') || !readDigits(text, p, 2, second) || text.substr(p) != " GMT") {
        return std::nullopt;
    }
    return makeDate(year, month, day, hour, minute, second, 0, 0);
}

// Checks the shape by hand before converting, because `from_chars` alone would also take "inf" and
// "nan".
std::optional<double> parseDecimalNumber(std::string_view text)
{
    std::size_t p = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    std::size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p, ++digits;
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p, ++digits;
    }
    // Digits on both sides of the point are counted together, so ".5" has enough while "-" and "."
    // have none. An empty text ends here too, which makes `text.front()` below valid.
    if (digits == 0) return std::nullopt;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
        std::size_t exponentDigits = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (p != text.size()) return std::nullopt;
    // from_chars ignores the locale and takes no "+"; the sign was checked above.
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A well-formed number beyond the range of a double, such as "1e999", is reported by
    // `from_chars` as an error and reads as nothing.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace tandril
