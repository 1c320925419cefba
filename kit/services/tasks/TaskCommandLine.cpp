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

namespace {

// mise reads a task after "--" as the default task's argument, and a name that begins with "-"
// as one of its own flags where one is so named ("-f", "--help"). Task names on its command
// line are glob patterns, so the name is given as a pattern that matches it alone: each
// character with a meaning in a pattern, and the leading "-", stands in brackets.
std::string miseTaskPattern(std::string_view name)
{
    std::string pattern;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || (pattern.empty() && c == '-')) {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

} // namespace

std::string taskCommandLine(TaskRunner runner, std::string_view name)
{
    std::string line(runnerPrefix(runner));
    if (name.starts_with('-')) {
        if (runner == TaskRunner::mise) return line + shellQuotedTaskName(miseTaskPattern(name));
        line += "-- ";
    }
    line += shellQuotedTaskName(name);
    return line;
}

} // namespace tandril
