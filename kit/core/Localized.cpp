/*
 * Looks up a text by key, first among the installed translations and then in the sorted English
 * table passed in, and fills its placeholders. The translations sit in one shared store guarded by
 * a reader-writer lock; the English entries are constant and are read without it.
 */
#include "core/Localized.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

namespace tandril {
namespace {

struct Tables {
    std::shared_mutex mutex;
    std::array<std::map<std::string, std::string, std::less<>>, 3> translations;
};

Tables& tables()
{
    // Built on first use, so it is ready even for a lookup made while other static objects are
    // being initialised.
    static Tables instance;
    return instance;
}

std::string argumentText(const LocalizedArgument& argument)
{
    if (const auto* text = std::get_if<std::string>(&argument)) return *text;
    return std::to_string(std::get<std::int64_t>(argument));
}

} // namespace

std::string formatLocalized(std::string_view format, const std::vector<LocalizedArgument>& arguments)
{
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        std::string_view rest = format.substr(i + 1);
        if (rest.starts_with('%')) {
            out.push_back('%');
            i += 1;
            continue;
        }
        // An explicit position ("%2$@") lets a translation put the arguments in its own order.
        std::size_t position = 0;
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            position = position * 10 + static_cast<std::size_t>(rest[digits] - '0');
            ++digits;
        }
        // Digits count as a position only with a "$" after them. "%2$@" gives position 2, hence
        // index 1 below; "%5d" is no placeholder and is copied as it stands, as is "%0$@".
        bool positional = digits > 0 && digits < rest.size() && rest[digits] == '$' && position > 0;
        std::string_view specifier = positional ? rest.substr(digits + 1) : rest;
        std::size_t length = specifier.starts_with('@') || specifier.starts_with('d') ? 1
                             : specifier.starts_with("lld")                           ? 3
                                                                                      : 0;
        if (length == 0) {
            out.push_back(c);
            continue;
        }
        // A positional placeholder leaves next alone: with the arguments a and b, "%@ %1$@ %@"
        // gives "a a b". A placeholder with no argument to match writes nothing but is still
        // skipped.
        std::size_t index = positional ? position - 1 : next++;
        if (index < arguments.size()) out.append(argumentText(arguments[index]));
        i += (positional ? digits + 1 : 0) + length;
    }
    return out;
}

const LocalizedEntry* findLocalizedEntry(LocalizedStrings english, std::string_view key)
{
    // A binary search, so a table out of order can miss keys that are in it.
    auto it = std::lower_bound(english.begin(), english.end(), key,
                               [](const LocalizedEntry& entry, std::string_view wanted) { return entry.key < wanted; });
    return it != english.end() && it->key == key ? &*it : nullptr;
}

std::string localized(LocalizedTable table, LocalizedStrings english, std::string_view key,
                      const std::vector<LocalizedArgument>& arguments)
{
    auto& shared = tables();
    {
        // Held while formatting too, since it->second lives in the map that
        // setLocalizedTranslations clears.
        std::shared_lock lock(shared.mutex);
        const auto& entries = shared.translations[static_cast<std::size_t>(table)];
        if (auto it = entries.find(key); it != entries.end()) {
            return formatLocalized(it->second, arguments);
        }
    }
    if (const LocalizedEntry* entry = findLocalizedEntry(english, key)) {
        std::string_view format = entry->text;
        // The first integer decides, and text arguments before it are passed over: {"x", 3, 1}
        // takes the second form, {"x", 1, 3} the first. Zero and negative counts take the second
        // form.
        if (!entry->otherCountText.empty()) {
            for (const auto& argument : arguments) {
                if (const auto* count = std::get_if<std::int64_t>(&argument)) {
                    if (*count != 1) format = entry->otherCountText;
                    break;
                }
            }
        }
        return formatLocalized(format, arguments);
    }
    if (arguments.empty()) return std::string(key);
    std::string bare;
    for (const auto& argument : arguments) bare += argumentText(argument);
    return bare;
}

void setLocalizedTranslations(LocalizedTable table, std::map<std::string, std::string> translations)
{
    auto& shared = tables();
    // Exclusive, so no lookup sees the table between the clear and the refill.
    std::unique_lock lock(shared.mutex);
    auto& entries = shared.translations[static_cast<std::size_t>(table)];
    entries.clear();
    for (auto& [key, value] : translations) entries.emplace(key, std::move(value));
}

} // namespace tandril
