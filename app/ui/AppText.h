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

} // namespace tandril
