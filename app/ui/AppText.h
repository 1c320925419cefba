#pragma once

// The application's own texts: the "app" string table (app/ui/AppStrings.cpp), looked up by key.
// "%@" takes the next text argument and "%lld" the next integer, in order. A key missing from
// the table shows the key itself, or, for a text with arguments, the bare arguments.

#include "core/Localized.h"

#include <QString>

#include <string_view>
#include <vector>

namespace tandril {

QString appText(std::string_view key, const std::vector<LocalizedArgument>& arguments = {});

// The application's English texts, sorted by key.
LocalizedStrings appStrings();

// Marks a literal as a key of the table where it is handed on before it is looked up, so that
// the check of the table against the code finds it.
constexpr const char* textKey(const char* key)
{
    return key;
}

} // namespace tandril
