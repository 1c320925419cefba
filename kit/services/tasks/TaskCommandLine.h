#pragma once

// How a discovered task becomes a shell command line: the runner's prefix and the task name,
// quoted only where a shell would read it differently.

#include "core/DiscoveredTask.h"

#include <string>
#include <string_view>

namespace tandril {

// Task names are quoted only where needed (the always-quoting rule for operands is
// core/PathForm's shellQuoted). A name of letters, marks, digits and "-._/:=@+" stays bare; the empty name is ''; any other
// name, and one that begins with "=" (zsh expands "=word" to a program's path), is put in
// single quotes with each quote inside written as '"'"'.
std::string shellQuotedTaskName(std::string_view name);

// "npm run ", "make ", "just " or "mise run " and the quoted name, with "-- " after the prefix
// when the name begins with "-" (so the runner does not take it for an option).
std::string taskCommandLine(TaskRunner runner, std::string_view name);

// A name holding NUL cannot be passed to a shell at all; such a task is dropped.
inline bool isRunnableTaskName(std::string_view name)
{
    return name.find('\0') == std::string_view::npos;
}

} // namespace tandril
