#pragma once

// The application's own texts: the "app" string table with English defaults compiled in.
// "%@" takes the next text argument and "%lld" the next integer, in order.

#include "core/Localized.h"

#include <QString>

#include <string_view>
#include <vector>

namespace tandril {

QString appText(std::string_view key, std::string_view englishDefault,
                const std::vector<LocalizedArgument>& arguments = {});

// The table's text for a key that has no wording of its own in code: a missing entry shows
// the key itself.
QString appKeyText(std::string_view key);
// A text with arguments looked up by key only: a missing entry shows the bare arguments, each
// in its own form, with nothing around or between them.
QString appArgumentsText(std::string_view key, const std::vector<LocalizedArgument>& arguments);

} // namespace tandril
