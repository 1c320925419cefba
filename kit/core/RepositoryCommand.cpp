/*
 * Stores saved commands and reorders those of one repository inside the list shared by all. Both
 * moves follow the same path: positionsOf finds the repository's slots, commandsAt copies their
 * contents, the copy is reordered, and putBack writes it into the same slots. Working on a copy
 * means that a refused move leaves the shared list untouched.
 */
#include "core/RepositoryCommand.h"

#include "core/Hashing.h"
#include "core/OrderedMove.h"

#include <algorithm>

namespace tandril {

namespace {

// Positions come out ascending, which keeps the copied commands in list order.
std::vector<std::size_t> positionsOf(const std::vector<RepositoryCommand>& commands, const Uuid& repositoryID)
{
    std::vector<std::size_t> positions;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        if (commands[index].repositoryID == repositoryID) positions.push_back(index);
    }
    return positions;
}

std::vector<RepositoryCommand> commandsAt(const std::vector<RepositoryCommand>& commands,
                                          const std::vector<std::size_t>& positions)
{
    std::vector<RepositoryCommand> result;
    result.reserve(positions.size());
    for (auto position : positions) result.push_back(commands[position]);
    return result;
}

// `reordered` must hold as many commands as there are positions; its elements are moved from.
void putBack(std::vector<RepositoryCommand>& commands, const std::vector<std::size_t>& positions,
             std::vector<RepositoryCommand>& reordered)
{
    for (std::size_t index = 0; index < positions.size(); ++index) {
        commands[positions[index]] = std::move(reordered[index]);
    }
}

} // namespace

void fromJson(const Json& json, RepositoryCommand& value)
{
    value.id = requiredKey<Uuid>(json, "id");
    value.repositoryID = requiredKey<Uuid>(json, "repositoryID");
    value.name = requiredKey<std::string>(json, "name");
    value.command = requiredKey<std::string>(json, "command");
}

Json toJson(const RepositoryCommand& value)
{
    return Json{{"id", toJson(value.id)},
                {"repositoryID", toJson(value.repositoryID)},
                {"name", value.name},
                {"command", value.command}};
}

// With the list A1, B1, A2, A3, moving offset 2 of repository A to 0 reorders its copy to A3, A1,
// A2. Slots 0, 2 and 3 are then refilled, giving A3, B1, A1, A2.
void moveRepositoryCommands(std::vector<RepositoryCommand>& commands, const Uuid& repositoryID,
                            const std::set<std::int64_t>& offsets, std::int64_t destination)
{
    auto positions = positionsOf(commands, repositoryID);
    auto own = commandsAt(commands, positions);
    if (!moveElements(own, offsets, destination)) return;
    putBack(commands, positions, own);
}

void moveRepositoryCommand(std::vector<RepositoryCommand>& commands, const Uuid& repositoryID,
                           const Uuid& commandID, const Uuid& targetID)
{
    auto positions = positionsOf(commands, repositoryID);
    if (positions.empty()) return;
    auto own = commandsAt(commands, positions);
    // The search covers this repository's copy only, so an identifier belonging to another
    // repository counts as unknown.
    auto find = [&](const Uuid& id) {
        return std::find_if(own.begin(), own.end(), [&](const RepositoryCommand& c) { return c.id == id; });
    };
    auto moving = find(commandID);
    auto target = find(targetID);
    if (moving == own.end() || target == own.end() || moving == target) return;
    // Indexes are taken before the erase, which invalidates iterators at and after the erased
    // element.
    auto from = moving - own.begin();
    auto to = target - own.begin();
    RepositoryCommand command = std::move(*moving);
    own.erase(moving);
    // Erasing an earlier element shifts the target down by one. Moving a before c in a, b, c has
    // from 0 and to 2: after the erase, c stands at 1, and inserting there gives b, a, c.
    own.insert(own.begin() + (from < to ? to - 1 : to), std::move(command));
    putBack(commands, positions, own);
}

} // namespace tandril

std::size_t std::hash<tandril::RepositoryCommand>::operator()(const tandril::RepositoryCommand& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.id);
    tandril::hashCombine(seed, value.repositoryID);
    tandril::hashCombine(seed, value.name);
    tandril::hashCombine(seed, value.command);
    return seed;
}
