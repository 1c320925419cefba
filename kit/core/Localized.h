#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandril {

// Each library keeps its texts in a table of its own.
enum class LocalizedTable { core, services, app };

using LocalizedArgument = std::variant<std::string, std::int64_t>;

// One key of a library's English table. A text that counts something has a second form, used
// whenever its first integer argument is not 1.
struct LocalizedEntry {
    std::string_view key;
    std::string_view text;
    std::string_view otherCountText = {};
};

// A library's English texts, sorted by key.
using LocalizedStrings = std::span<const LocalizedEntry>;

// The text for `key`: the current locale's translation, else the library's English entry. A key
// missing from both shows the key itself, or, when the text takes arguments, the bare arguments
// with nothing around or between them. "%@" takes the next text argument and "%lld" (or "%d")
// the next integer, in order; "%2$@" names its argument by position; "%%" is a percent sign.
std::string localized(LocalizedTable table, LocalizedStrings english, std::string_view key,
                      const std::vector<LocalizedArgument>& arguments = {});

// The English entry for `key`, or none.
const LocalizedEntry* findLocalizedEntry(LocalizedStrings english, std::string_view key);

// Fills placeholders in order; an argument of the other kind is written as it stands.
std::string formatLocalized(std::string_view format, const std::vector<LocalizedArgument>& arguments);

// Installs the translations of one table (key to format); tests and future locales use it.
void setLocalizedTranslations(LocalizedTable table, std::map<std::string, std::string> translations);

// The core library's English texts.
LocalizedStrings coreStrings();

inline std::string coreText(std::string_view key, const std::vector<LocalizedArgument>& arguments = {})
{
    return localized(LocalizedTable::core, coreStrings(), key, arguments);
}

} // namespace tandril
