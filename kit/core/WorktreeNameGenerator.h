#pragma once

// Short readable names for new branches and worktree folders: an adjective and a noun joined by
// a hyphen, drawn until one is free, then numbered variants of one pair.

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace tandril {

// The system's cryptographically secure random source (getrandom), as a standard generator.
class SystemRandomSource {
public:
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()();
};

namespace BrakelWorktreeNameGenerator {

inline constexpr std::array<std::string_view, 8> adjectives{"bright", "calm",  "clever", "gentle",
                                                            "lucky",  "quiet", "rapid",  "steady"};
inline constexpr std::array<std::string_view, 8> nouns{"badger", "cedar", "falcon", "brakel",
                                                       "meadow", "otter", "river",  "willow"};
inline constexpr int maximumDraws = 128;

// The names a taken set blocks: its texts, and the last non-empty "/"-separated piece of each
// (so "team/quiet-otter" and "origin/quiet-otter" take "quiet-otter"). Exact, case-sensitive.
class TakenNames {
public:
    explicit TakenNames(const std::set<std::string>& taken);
    bool contains(const std::string& candidate) const;

private:
    const std::set<std::string>& taken_;
    std::set<std::string> lastPieces_;
};

bool isTaken(const std::string& candidate, const std::set<std::string>& taken);

template <class RandomSource>
std::string generate(const std::set<std::string>& taken, RandomSource& random)
{
    TakenNames names(taken);
    auto draw = [&random]() {
        // Adjective first, then noun, both uniformly from the caller's source.
        std::uniform_int_distribution<std::size_t> adjective(0, adjectives.size() - 1);
        std::uniform_int_distribution<std::size_t> noun(0, nouns.size() - 1);
        std::string candidate(adjectives[adjective(random)]);
        candidate += '-';
        candidate += nouns[noun(random)];
        return candidate;
    };
    for (int attempt = 0; attempt < maximumDraws; ++attempt) {
        std::string candidate = draw();
        if (!names.contains(candidate)) return candidate;
    }
    const std::string base = draw();
    for (std::uint64_t number = 2;; ++number) {
        std::string candidate = base + "-" + std::to_string(number);
        if (!names.contains(candidate)) return candidate;
    }
}

// With the system's secure source.
std::string generate(const std::set<std::string>& taken);

} // namespace BrakelWorktreeNameGenerator

} // namespace tandril
