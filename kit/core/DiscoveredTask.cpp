#include "core/DiscoveredTask.h"

#include "core/UnicodeText.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(TaskRunner, {TaskRunner::mise, "mise"}, {TaskRunner::make, "make"},
                        {TaskRunner::just, "just"}, {TaskRunner::npm, "npm"})

std::string DiscoveredTask::detail() const
{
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

std::size_t std::hash<tandril::DiscoveredTask::ID>::operator()(const tandril::DiscoveredTask::ID& id) const noexcept
{
    std::size_t seed = std::hash<std::string>{}(id.name);
    seed ^= static_cast<std::size_t>(id.runner) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
