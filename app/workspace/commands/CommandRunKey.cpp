/*
 * Hashes a run key from the same two fields that its equality compares, so equal keys hash alike.
 */
#include "app/workspace/commands/CommandRunKey.h"

#include "core/Hashing.h"

std::size_t std::hash<tandril::CommandRunKey>::operator()(const tandril::CommandRunKey& key) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, key.commandID);
    tandril::hashCombine(seed, key.worktreeID);
    return seed;
}
