#include "core/RunnableCommand.h"

#include "core/UnicodeText.h"

namespace tandril {

RunnableCommand::RunnableCommand(const RepositoryCommand& saved)
    : id(ID::repositoryCommand(saved.id)),
      name(trimmingWhitespaceAndNewlines(saved.name).empty() ? saved.command : saved.name),
      command(saved.command)
{
}

RunnableCommand::RunnableCommand(const DiscoveredTask& task)
    : id(ID::discoveredTask(task.id())), name(task.name), command(task.command)
{
}

} // namespace tandril

std::size_t std::hash<tandril::RunnableCommand::ID>::operator()(const tandril::RunnableCommand::ID& id) const noexcept
{
    using ID = tandril::RunnableCommand::ID;
    std::size_t payload = 0;
    if (const auto* saved = std::get_if<ID::RepositoryCommandCase>(&id.value)) {
        payload = std::hash<tandril::Uuid>{}(saved->id);
    } else if (const auto* task = std::get_if<ID::DiscoveredTaskCase>(&id.value)) {
        payload = std::hash<tandril::DiscoveredTask::ID>{}(task->id);
    }
    std::size_t seed = id.value.index();
    seed ^= payload + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
