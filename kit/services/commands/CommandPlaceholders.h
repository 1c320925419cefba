#pragma once

#include <string>
#include <string_view>

namespace tandril {

// The values that a saved command's placeholders stand for.
struct CommandPlaceholderValues {
    std::string worktree; // "{worktree}": the worktree's path
    std::string branch;   // "{branch}": its branch
    std::string repoName; // "{repoName}": the repository's name
};

// The command text with its placeholders filled in one pass: every inserted value is quoted
// for the shell (a branch named "x;rm -rf ~" stays one word) and is never scanned again for
// placeholders. The rest of the text, the user's own, is left as written. Matching is literal
// and case-sensitive.
std::string expandCommandPlaceholders(std::string_view command, const CommandPlaceholderValues& values);

} // namespace tandril
