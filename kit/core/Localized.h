#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandril {

// Each library keeps its texts in a table of its own.
enum class LocalizedTable { core, services, app };

using LocalizedArgument = std::variant<std::string, std::int64_t>;

// The text for `key` in the current locale's table, or the English default when the table has
// no entry. "%@" takes the next text argument and "%lld" (or "%d") the next integer, in order;
// "%2$@" names its argument by position; "%%" is a percent sign. The defaults are compiled in, so a missing table never stops the program.
std::string localized(LocalizedTable table, std::string_view key, std::string_view englishDefault,
                      const std::vector<LocalizedArgument>& arguments = {});

// Fills placeholders in order; an argument of the other kind is written as it stands.
std::string formatLocalized(std::string_view format, const std::vector<LocalizedArgument>& arguments);

// Installs the translations of one table (key to format); tests and future locales use it.
void setLocalizedTranslations(LocalizedTable table, std::map<std::string, std::string> translations);

inline std::string coreText(std::string_view key, std::string_view englishDefault,
                            const std::vector<LocalizedArgument>& arguments = {})
{
    return localized(LocalizedTable::core, key, englishDefault, arguments);
}

inline std::string servicesText(std::string_view key, std::string_view englishDefault,
                                const std::vector<LocalizedArgument>& arguments = {})
{
    return localized(LocalizedTable::services, key, englishDefault, arguments);
}

} // namespace tandril
