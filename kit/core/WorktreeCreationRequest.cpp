/*
 * Hashes a creation request by combining its branch operation, itself hashed by case and texts,
 * with the destination path.
 */
#include "core/WorktreeCreationRequest.h"

#include "core/Hashing.h"

std::size_t std::hash<tandril::WorktreeBranchOperation>::operator()(
    const tandril::WorktreeBranchOperation& operation) const noexcept
{
    using Operation = tandril::WorktreeBranchOperation;
    std::size_t seed = 0;
    // The case goes in first because payloads can look alike: Create and Track with the texts "a"
    // and "b" differ only in their index, 0 against 2.
    tandril::hashCombine(seed, operation.value.index());
    if (const auto* create = std::get_if<Operation::Create>(&operation.value)) {
        tandril::hashCombine(seed, create->name);
        tandril::hashCombine(seed, create->startingPoint);
    } else if (const auto* existing = std::get_if<Operation::CheckoutExisting>(&operation.value)) {
        tandril::hashCombine(seed, existing->name);
    } else if (const auto* track = std::get_if<Operation::Track>(&operation.value)) {
        tandril::hashCombine(seed, track->remoteBranch);
        tandril::hashCombine(seed, track->localName);
    }
    return seed;
}

std::size_t std::hash<tandril::WorktreeCreationRequest>::operator()(
    const tandril::WorktreeCreationRequest& value) const noexcept
{
    std::size_t seed = 0;
    // The operation is hashed as a whole, so a new case needs a change only in the specialization
    // above.
    tandril::hashCombine(seed, value.branch);
    tandril::hashCombine(seed, value.destinationPath);
    return seed;
}
