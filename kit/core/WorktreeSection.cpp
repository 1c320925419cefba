/*
 * Binds the four sidebar sections to their raw texts through the shared enum macro.
 */
#include "core/WorktreeSection.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(WorktreeSection, {WorktreeSection::primary, "primary"}, {WorktreeSection::pinned, "pinned"},
                        {WorktreeSection::worktrees, "worktrees"}, {WorktreeSection::agents, "agents"})

} // namespace tandril
