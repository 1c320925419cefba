#pragma once

// The reorder step of a drag over the editable command rows: when the drag of one command
// enters another command's row, the dragged command takes that row's place (just after it when
// moving down, just before it when moving up). The move uses the list-move convention: the
// offsets before the move, and a destination before which the moved element is inserted.

#include "core/Uuid.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tandril {

struct CommandReorderDropDelegate {
    struct Move {
        std::size_t from = 0;
        std::size_t destination = 0;
        bool operator==(const Move&) const = default;
    };

    // None when nothing is dragged, the row is the dragged one's, or either is not listed; the
    // first position of an identifier counts.
    static std::optional<Move> reorderMove(const std::optional<Uuid>& dragged, const Uuid& targetID,
                                           const std::vector<Uuid>& commandIDs);
};

} // namespace tandril
