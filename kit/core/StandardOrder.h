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

// The platform's "localized standard" containment, as search fields match: the needle is found
// inside the text ignoring case and diacritics ("CAFE" is in "Café au lait"). The needle is
// used as typed, never trimmed; an empty needle is contained in nothing.
bool localizedStandardContains(std::string_view text, std::string_view needle);

// The same test with the needle folded once, for matching one needle against many texts.
class LocalizedStandardMatcher {
public:
    explicit LocalizedStandardMatcher(std::string_view needle);
    bool isEmpty() const { return folded_.empty(); }
    bool matches(std::string_view text) const;

private:
    std::string folded_;
};

// Case folded, diacritics removed: the form both sides are compared in.
std::string foldedForStandardMatching(std::string_view text);

} // namespace tandril
