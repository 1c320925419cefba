#include "core/WorktreeCreationRequest.h"

namespace {

void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t std::hash<tandril::WorktreeBranchOperation>::operator()(
    const tandril::WorktreeBranchOperation& operation) const noexcept
{
    using Operation = tandril::WorktreeBranchOperation;
    std::size_t seed = 0;
    combine(seed, operation.value.index());
    std::hash<std::string> text;
    if (const auto* create = std::get_if<Operation::Create>(&operation.value)) {
        combine(seed, text(create->name));
        combine(seed, text(create->startingPoint));
    } else if (const auto* existing = std::get_if<Operation::CheckoutExisting>(&operation.value)) {
        combine(seed, text(existing->name));
    } else if (const auto* track = std::get_if<Operation::Track>(&operation.value)) {
        combine(seed, text(track->remoteBranch));
        combine(seed, text(track->localName));
    }
    return seed;
}
