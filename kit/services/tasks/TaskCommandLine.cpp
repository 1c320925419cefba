#include "services/tasks/TaskCommandLine.h"

#include "core/UnicodeText.h"
#include "services/tasks/TaskText.h"

namespace tandril {

namespace {

bool isSafe(char32_t c)
{
    switch (c) {
    case U'-': case U'.': case U'_': case U'/': case U':': case U'=': case U'@': case U'+':
        return true;
    default:
        // The ASCII letters and digits are the only ASCII letters, marks and numbers.
        if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
        return isLetterMarkOrNumber(c);
    }
}

// False for malformed UTF-8 as well: such a name is quoted.
bool isBare(std::string_view name)
{
    return name.front() != '=' && tasktext::allScalars(name, isSafe);
}

std::string_view runnerPrefix(TaskRunner runner)
{
    switch (runner) {
    case TaskRunner::npm: return "npm run ";
    case TaskRunner::make: return "make ";
    case TaskRunner::just: return "just ";
    case TaskRunner::mise: return "mise run ";
    }
    return "";
}

} // namespace

std::string shellQuotedTaskName(std::string_view name)
{
    if (name.empty()) return "''";
    if (isBare(name)) return std::string(name);
    std::string quoted = "'";
    for (char c : name) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string taskCommandLine(TaskRunner runner, std::string_view name)
{
    std::string line(runnerPrefix(runner));
    if (name.starts_with('-')) line += "-- ";
    line += shellQuotedTaskName(name);
    return line;
}

} // namespace tandril
