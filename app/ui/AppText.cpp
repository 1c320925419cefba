#include "app/ui/AppText.h"

namespace tandril {

QString appText(std::string_view key, std::string_view englishDefault, const std::vector<LocalizedArgument>& arguments)
{
    return QString::fromStdString(localized(LocalizedTable::app, key, englishDefault, arguments));
}

} // namespace tandril
