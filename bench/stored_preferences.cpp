// Decodes stored preferences whose collapsed-repository list holds tens of thousands to hundreds
// of thousands of elements that are no identifiers, as a hand-edited or damaged settings file
// can. Each element left out costs the same however many come before it: the time per element
// stays flat as the list grows tenfold.

#include "core/WorkspacePreferences.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace tandril;
using Clock = std::chrono::steady_clock;

namespace {

std::string storedText(int badElements)
{
    Json stored = toJson(WorkspacePreferences{});
    Json collapsed = Json::array();
    for (int i = 0; i < badElements; ++i) collapsed.push_back("not-a-uuid-" + std::to_string(i));
    stored["collapsedRepositoryIDs"] = std::move(collapsed);
    return stored.dump();
}

double millisecondsToDecode(const std::string& text, std::size_t expectedDropped)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        const auto decoded = decodeWorkspacePreferencesFieldwise(text);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (decoded.dropped.size() != expectedDropped) {
            std::fprintf(stderr, "dropped %zu parts, expected %zu\n", decoded.dropped.size(), expectedDropped);
            std::exit(1);
        }
        best = std::min(best, elapsed);
    }
    return best;
}

} // namespace

int main()
{
    std::printf("stored preferences with bad collapsed-repository elements, decoded field by field:\n");
    double first = 0;
    for (int count : {3'000, 30'000, 300'000}) {
        const double ms = millisecondsToDecode(storedText(count), static_cast<std::size_t>(count));
        const double perElement = ms * 1000.0 / count;
        if (first == 0) first = perElement;
        std::printf("  %7d elements  %9.1f ms  %6.2f us each  %.2fx the first (goal <= 2x)\n", count, ms, perElement,
                    perElement / first);
    }
    return 0;
}
