#pragma once

// The files that the user picked with Choose… for executable tools, one per tool. A picked file
// runs itself; a tool found by the search resolves its command name on the worktree's PATH, so
// that version managers and per-project bin folders choose the program. Kept in the user
// defaults beside the tools, whose stored form stays as it is.

#include "core/Uuid.h"
#include "core/WorkspaceTool.h"

#include <string>

namespace tandril {

class ChosenExecutables {
public:
    static void remember(const Uuid& tool, const std::string& path);
    // Whether the tool's executable path is the file that was picked for it.
    static bool isChosen(const WorkspaceTool& tool);
};

} // namespace tandril
