/*
 * Brings saved commands and discovered tasks into one runnable form, whose tagged identifier
 * records which kind it came from.
 */
#include "core/RunnableCommand.h"

#include "core/Hashing.h"
#include "core/UnicodeText.h"

namespace tandril {

// A name of only whitespace is replaced by the command text. Any other name is kept as saved,
// surrounding spaces included, since trimming serves only the test.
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
    std::size_t seed = 0;
    // The case index goes in first, so a saved command and a task differ in hash input even if
    // their inner identifiers hash alike.
    tandril::hashCombine(seed, id.value.index());
    if (const auto* saved = std::get_if<ID::RepositoryCommandCase>(&id.value)) {
        tandril::hashCombine(seed, saved->id);
    } else if (const auto* task = std::get_if<ID::DiscoveredTaskCase>(&id.value)) {
        tandril::hashCombine(seed, task->id);
    }
    return seed;
}
