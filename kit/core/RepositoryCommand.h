#pragma once

// A shell command the user saved for one repository. The workspace keeps the commands of all
// repositories in one list; a repository's commands are those with its id, in list order.

#include "core/Json.h"
#include "core/Uuid.h"

#include <cstdint>
#include <set>
#include <functional>
#include <string>
#include <vector>

namespace tandril {

struct RepositoryCommand {
    Uuid id;
    Uuid repositoryID;
    std::string name;
    std::string command; // exactly as typed; placeholders are expanded when it runs

    bool operator==(const RepositoryCommand&) const = default;
};

void fromJson(const Json& json, RepositoryCommand& value);
Json toJson(const RepositoryCommand& value);

// Moves the repository's commands at `offsets` to `destination`, both counted among that
// repository's commands only, with the ordered-list move rule. The repository's commands only
// exchange the slots they already occupy; other repositories' commands keep their positions.
// Invalid offsets or destination leave the list unchanged.
void moveRepositoryCommands(std::vector<RepositoryCommand>& commands, const Uuid& repositoryID,
                            const std::set<std::int64_t>& offsets, std::int64_t destination);

// Moves the repository's command `commandID` to stand immediately before `targetID` among the
// repository's commands. Unknown identifiers, or the same one twice, change nothing.
void moveRepositoryCommand(std::vector<RepositoryCommand>& commands, const Uuid& repositoryID,
                           const Uuid& commandID, const Uuid& targetID);

} // namespace tandril

template <>
struct std::hash<tandril::RepositoryCommand> {
    std::size_t operator()(const tandril::RepositoryCommand& value) const noexcept;
};
