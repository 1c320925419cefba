/*
 * Gives branch references and creation branches their JSON form and hashes, and references a
 * textual identifier. Decoding and encoding use the same keys for each type, and the hashes cover
 * the fields that the defaulted equality compares.
 */
#include "core/WorktreeReference.h"

#include "core/Hashing.h"

namespace tandril {

// These texts also form the prefix of id(), so changing one changes the identifiers.
TANDRIL_RAW_ENUM_DEFINE(WorktreeReferenceKind, {WorktreeReferenceKind::local, "local"},
                        {WorktreeReferenceKind::remote, "remote"})

std::string WorktreeReference::id() const
{
    // The prefix separates a local branch that happens to be named "origin/main" from the remote
    // one: "local:origin/main" and "remote:origin/main".
    return std::string(rawValue(kind)) + ":" + name;
}

void fromJson(const Json& json, WorktreeReference& value)
{
    value.name = requiredKey<std::string>(json, "name");
    value.kind = requiredKey<WorktreeReferenceKind>(json, "kind");
    // A reference without this key decodes as not checked out, since isCheckedOut only tests for
    // presence.
    value.checkedOutWorktreePath = optionalKey<std::string>(json, "checkedOutWorktreePath");
}

Json toJson(const WorktreeReference& value)
{
    Json json{{"name", value.name}, {"kind", toJson(value.kind)}};
    putOptional(json, "checkedOutWorktreePath", value.checkedOutWorktreePath);
    return json;
}

void fromJson(const Json& json, WorktreeCreationBranch& value)
{
    value.name = requiredKey<std::string>(json, "name");
    value.checkedOutWorktreePath = optionalKey<std::string>(json, "checkedOutWorktreePath");
}

Json toJson(const WorktreeCreationBranch& value)
{
    Json json{{"name", value.name}};
    putOptional(json, "checkedOutWorktreePath", value.checkedOutWorktreePath);
    return json;
}

} // namespace tandril

// A field added to the struct joins operator== by itself but must be added here by hand. Two
// references with the same name and kind but different checkout paths are different keys.
std::size_t std::hash<tandril::WorktreeReference>::operator()(const tandril::WorktreeReference& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.name);
    tandril::hashCombine(seed, value.kind);
    tandril::hashCombine(seed, value.checkedOutWorktreePath);
    return seed;
}

// The path counts here as well, although id() is the name alone.
std::size_t std::hash<tandril::WorktreeCreationBranch>::operator()(
    const tandril::WorktreeCreationBranch& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.name);
    tandril::hashCombine(seed, value.checkedOutWorktreePath);
    return seed;
}
