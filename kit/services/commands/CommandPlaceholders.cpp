/*
 * Fills a command template in one left-to-right scan, copying it to a new string and swapping each
 * recognised placeholder for its shell-quoted value.
 */
#include "services/commands/CommandPlaceholders.h"

#include "core/PathForm.h"

#include <array>
#include <utility>

namespace tandril {

std::string expandCommandPlaceholders(std::string_view command, const CommandPlaceholderValues& values)
{
    const std::array<std::pair<std::string_view, const std::string*>, 3> placeholders = {{
        {"{worktree}", &values.worktree},
        {"{branch}", &values.branch},
        {"{repoName}", &values.repoName},
    }};
    std::string out;
    out.reserve(command.size());
    std::size_t i = 0;
    while (i < command.size()) {
        bool replaced = false;
        if (command[i] == '{') {
            // No placeholder is a prefix of another, so at most one matches and their order does
            // not matter. An unknown "{x}" matches none, and its brace is copied as text.
            for (const auto& [placeholder, value] : placeholders) {
                if (command.substr(i).starts_with(placeholder)) {
                    out.append(shellQuoted(*value));
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(command[i++]);
    }
    return out;
}

} // namespace tandril
