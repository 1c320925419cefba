#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The platform's "localized standard" order, as file browsers sort names: case-insensitive,
// digit runs compared by value. Returns <0, 0 or >0.
int localizedStandardCompare(std::string_view a, std::string_view b);

inline bool localizedStandardLess(std::string_view a, std::string_view b)
{
    return localizedStandardCompare(a, b) < 0;
}

void sortLocalizedStandard(std::vector<std::string>& values);

} // namespace tandril
