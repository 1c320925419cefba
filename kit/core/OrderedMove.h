#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace tandril {

// Moves the elements at `offsets` (counted before the move) to `destination`, keeping their
// relative order; `destination` may equal the size (the end). Returns false and leaves the
// list alone when the offsets are empty or out of range or the destination is out of range;
// true otherwise, also when the order did not change.
template <class T>
bool moveElements(std::vector<T>& list, const std::set<std::int64_t>& offsets, std::int64_t destination)
{
    const auto count = static_cast<std::int64_t>(list.size());
    if (offsets.empty()) return false;
    if (*offsets.begin() < 0 || *offsets.rbegin() >= count) return false;
    if (destination < 0 || destination > count) return false;

    std::vector<T> taken;
    taken.reserve(offsets.size());
    for (auto offset : offsets) taken.push_back(std::move(list[static_cast<std::size_t>(offset)]));
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        list.erase(list.begin() + *it);
    }
    auto below = std::count_if(offsets.begin(), offsets.end(), [&](std::int64_t offset) { return offset < destination; });
    auto insertion = destination - below;
    list.insert(list.begin() + insertion, std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    return true;
}

} // namespace tandril
