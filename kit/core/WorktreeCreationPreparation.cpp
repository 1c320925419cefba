/*
 * Carries the data gathered before a worktree is created: it converts the data to and from JSON,
 * hashes it and picks out the local branches. The branch list is not stored but derived from the
 * references on each call, so it can't disagree with them.
 */
#include "core/WorktreeCreationPreparation.h"

#include "core/Hashing.h"

namespace tandril {

std::vector<WorktreeCreationBranch> WorktreeCreationPreparation::branches() const
{
    std::vector<WorktreeCreationBranch> result;
    for (const auto& reference : references) {
        // With local "main", remote "origin/main" and local "dev", the result is "main" and "dev",
        // in that order. Each keeps the path of the worktree that has it checked out.
        if (reference.kind == WorktreeReferenceKind::local) {
            result.push_back({reference.name, reference.checkedOutWorktreePath});
        }
    }
    return result;
}

void fromJson(const Json& json, WorktreeCreationPreparation& value)
{
    // All five keys are required, and each field is assigned as soon as it is read. An exception
    // part way therefore leaves `value` with the earlier fields already replaced.
    value.commandDirectoryPath = requiredKey<std::string>(json, "commandDirectoryPath");
    value.defaultStartingPoint = requiredKey<std::string>(json, "defaultStartingPoint");
    value.references = requiredKey<std::vector<WorktreeReference>>(json, "references");
    value.destinationDirectoryPath = requiredKey<std::string>(json, "destinationDirectoryPath");
    value.brakelConfiguration = requiredKey<BrakelConfigurationLoad>(json, "brakelConfiguration");
}

Json toJson(const WorktreeCreationPreparation& value)
{
    return Json{{"commandDirectoryPath", value.commandDirectoryPath},
                {"defaultStartingPoint", value.defaultStartingPoint},
                {"references", toJson(value.references)},
                {"destinationDirectoryPath", value.destinationDirectoryPath},
                {"brakelConfiguration", toJson(value.brakelConfiguration)}};
}

} // namespace tandril

std::size_t std::hash<tandril::WorktreeCreationPreparation>::operator()(
    const tandril::WorktreeCreationPreparation& value) const noexcept
{
    // Takes in the same five members that equality compares; the derived branch list adds nothing
    // and is left out.
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.commandDirectoryPath);
    tandril::hashCombine(seed, value.defaultStartingPoint);
    tandril::hashCombine(seed, value.references);
    tandril::hashCombine(seed, value.destinationDirectoryPath);
    tandril::hashCombine(seed, value.brakelConfiguration);
    return seed;
}
