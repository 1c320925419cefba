/*
 * Turns porcelain status text into counts without running git. parseStatusCounts walks the
 * non-empty lines: a "##" line sets ahead and behind, and each other line of at least two
 * characters counts as one changed path, sorted by those two characters. Text that does not fit
 * gives zeros or is passed over, never an error.
 */
#include "services/git/GitStatusReader.h"

#include "services/git/GitText.h"

#include <string>
#include <vector>

namespace tandril {
namespace {

// The first `count` characters (code points) of a UTF-8 line; fewer when the line is shorter.
std::vector<char32_t> leadingCharacters(std::string_view line, std::size_t count)
{
    std::vector<char32_t> characters;
    std::size_t i = 0;
    while (i < line.size() && characters.size() < count) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // A byte that cannot start a character gets length 1, so the loop moves on even through
        // invalid UTF-8.
        std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // The mask keeps the lead byte's value bits. For C3 A9 the length is 2 and the mask 0x1F,
        // giving 3; the next byte then makes it (3 << 6) | 0x29 = 0xE9.
        char32_t value = length == 1 ? c : (c & (0x7F >> length));
        for (std::size_t k = 1; k < length && i + k < line.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        }
        characters.push_back(value);
        i += length;
    }
    return characters;
}

// Returns -1 when the keyword is absent, and 0 when it is there without a usable number, so
// callers test for >= 0.
std::int64_t countAfter(std::string_view item, std::string_view keyword)
{
    if (!item.starts_with(keyword)) return -1;
    item.remove_prefix(keyword.size());
    std::size_t digits = 0;
    while (digits < item.size() && item[digits] >= '0' && item[digits] <= '9') ++digits;
    long long value = 0;
    if (digits == 0 || !gittext::parseInteger(item.substr(0, digits), value)) return 0;
    return value;
}

} // namespace

bool isUnmergedStatusPair(char32_t first, char32_t second)
{
    static constexpr std::pair<char32_t, char32_t> pairs[] = {
        {U'D', U'D'}, {U'A', U'U'}, {U'U', U'D'}, {U'U', U'A'}, {U'D', U'U'}, {U'A', U'A'}, {U'U', U'U'}};
    for (auto [x, y] : pairs) {
        if (x == first && y == second) return true;
    }
    return false;
}

void parseStatusHeader(std::string_view header, std::int64_t& ahead, std::int64_t& behind)
{
    ahead = 0;
    behind = 0;
    if (!header.ends_with(']')) return;
    // Reference names cannot hold "[", so the last one opens git's tracking part.
    std::size_t open = header.rfind('[');
    if (open == std::string_view::npos) return;
    // Leaves out both brackets: "## main...origin/main [ahead 2, behind 1]" gives "ahead 2, behind
    // 1". The header ends with "]", so "[" is never last and the length cannot go below zero.
    std::string_view inside = header.substr(open + 1, header.size() - open - 2);
    for (const auto& piece : gittext::splitKeepingEmpty(inside, ',')) {
        std::string_view item(piece);
        while (item.starts_with(' ')) item.remove_prefix(1);
        if (auto value = countAfter(item, "ahead "); value >= 0) ahead = value;
        if (auto value = countAfter(item, "behind "); value >= 0) behind = value;
    }
}

GitStatus parseStatusCounts(std::string_view output)
{
    GitStatus counts;
    counts.isKnown = true;
    for (const auto& line : gittext::nonEmptyLines(output)) {
        if (std::string_view(line).starts_with("##")) {
            parseStatusHeader(line, counts.aheadCount, counts.behindCount);
            continue;
        }
        auto characters = leadingCharacters(line, 2);
        if (characters.size() < 2) continue;
        char32_t x = characters[0];
        char32_t y = characters[1];
        ++counts.changedCount;
        if (x == U'?' && y == U'?') {
            ++counts.untrackedCount;
        } else {
            // One path can add to both counts: "MM" is one change, one staged and one unstaged, so
            // the two may sum to more than changedCount.
            if (x != U' ') ++counts.stagedCount;
            if (y != U' ') ++counts.unstagedCount;
        }
        if (isUnmergedStatusPair(x, y)) ++counts.conflictedCount;
    }
    return counts;
}

} // namespace tandril
