#include "core/Localized.h"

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
        } else if (rest.starts_with('@')) {
            if (next < arguments.size()) out.append(argumentText(arguments[next]));
            ++next;
            i += 1;
        } else if (rest.starts_with("lld")) {
            if (next < arguments.size()) out.append(argumentText(arguments[next]));
            ++next;
            i += 3;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string localized(LocalizedTable table, std::string_view key, std::string_view englishDefault,
                      const std::vector<LocalizedArgument>& arguments)
{
    auto& shared = tables();
    {
        std::shared_lock lock(shared.mutex);
        const auto& entries = shared.translations[static_cast<std::size_t>(table)];
        if (auto it = entries.find(key); it != entries.end()) {
            return formatLocalized(it->second, arguments);
        }
    }
    return formatLocalized(englishDefault, arguments);
}

void setLocalizedTranslations(LocalizedTable table, std::map<std::string, std::string> translations)
{
    auto& shared = tables();
    std::unique_lock lock(shared.mutex);
    auto& entries = shared.translations[static_cast<std::size_t>(table)];
    entries.clear();
    for (auto& [key, value] : translations) entries.emplace(key, std::move(value));
}

} // namespace tandril
