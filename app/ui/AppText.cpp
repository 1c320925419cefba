/*
 * Looks up a text in the app table and converts it to QString.
 */
#include "app/ui/AppText.h"

namespace tandril {

QString appText(std::string_view key, const std::vector<LocalizedArgument>& arguments)
{
    return QString::fromStdString(localized(LocalizedTable::app, appStrings(), key, arguments));
}

} // namespace tandril
