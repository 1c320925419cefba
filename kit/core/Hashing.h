#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tandril {

// Mixes one more value's hash into a running seed (the usual golden-ratio combiner).
template <class T>
void hashCombine(std::size_t& seed, const T& value)
{
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Optional values mark their presence, so an absent value and a present default differ.
template <class T>
void hashCombine(std::size_t& seed, const std::optional<T>& value)
{
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, *value);
}

// Lists mix in their length, so [a] followed by [] differs from [] followed by [a].
template <class T>
void hashCombine(std::size_t& seed, const std::vector<T>& values)
{
    hashCombine(seed, values.size());
    for (const auto& value : values) hashCombine(seed, value);
}

} // namespace tandril
