/*
 * Chooses the text shown for a discovered task and hashes its identity, with detail() and
 * hasDescription() agreeing that a whitespace-only description counts as none.
 */
#include "core/DiscoveredTask.h"

#include "core/Hashing.h"
#include "core/UnicodeText.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(TaskRunner, {TaskRunner::mise, "mise"}, {TaskRunner::make, "make"},
                        {TaskRunner::just, "just"}, {TaskRunner::npm, "npm"})

std::string DiscoveredTask::detail() const
{
    // A description of "  " with a source command of " tsc " gives "tsc"; trimming happens before
    // the emptiness test.
    if (description) {
        if (auto trimmed = trimmingWhitespaceAndNewlines(*description); !trimmed.empty()) return trimmed;
    }
    if (sourceCommand) {
        if (auto trimmed = trimmingWhitespaceAndNewlines(*sourceCommand); !trimmed.empty()) return trimmed;
    }
    return command;
}

bool DiscoveredTask::hasDescription() const
{
    return description && !trimmingWhitespaceAndNewlines(*description).empty();
}

} // namespace tandril

// Covers both fields ID compares, so equal IDs hash alike.
std::size_t std::hash<tandril::DiscoveredTask::ID>::operator()(const tandril::DiscoveredTask::ID& id) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, id.runner);
    tandril::hashCombine(seed, id.name);
    return seed;
}
