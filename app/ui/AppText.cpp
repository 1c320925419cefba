#include "app/ui/AppText.h"

namespace tandril {

QString appText(std::string_view key, std::string_view englishDefault, const std::vector<LocalizedArgument>& arguments)
{
    return QString::fromStdString(localized(LocalizedTable::app, key, englishDefault, arguments));
}

QString appKeyText(std::string_view key)
{
    return QString::fromStdString(localized(LocalizedTable::app, key, key));
}

QString appArgumentsText(std::string_view key, const std::vector<LocalizedArgument>& arguments)
{
    std::string bare;
    for (const auto& argument : arguments) {
        bare += std::holds_alternative<std::string>(argument) ? "%@" : "%lld";
    }
    return QString::fromStdString(localized(LocalizedTable::app, key, bare, arguments));
}

} // namespace tandril
