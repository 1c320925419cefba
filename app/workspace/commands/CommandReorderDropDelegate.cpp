/*
 * Turns a drag of one row over another into list-move offsets, or nullopt where no move applies.
 */
#include "app/workspace/commands/CommandReorderDropDelegate.h"

#include <algorithm>

namespace tandril {

std::optional<CommandReorderDropDelegate::Move>
CommandReorderDropDelegate::reorderMove(const std::optional<Uuid>& dragged, const Uuid& targetID,
                                        const std::vector<Uuid>& commandIDs)
{
    if (!dragged || *dragged == targetID) return std::nullopt;
    const auto from = std::find(commandIDs.begin(), commandIDs.end(), *dragged);
    const auto to = std::find(commandIDs.begin(), commandIDs.end(), targetID);
    if (from == commandIDs.end() || to == commandIDs.end()) return std::nullopt;
    const auto fromIndex = static_cast<std::size_t>(from - commandIDs.begin());
    const auto toIndex = static_cast<std::size_t>(to - commandIDs.begin());
    // The destination counts positions before the removal: in A B C, dragging A over C gives
    // Move{0, 3}, dragging C over A gives Move{2, 0}.
    return Move{fromIndex, fromIndex < toIndex ? toIndex + 1 : toIndex};
}

} // namespace tandril
