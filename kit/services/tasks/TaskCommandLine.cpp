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
        return isLetterMarkOrNumber(c);
    }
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
    bool bare = name.front() != '=';
    if (bare) {
        auto scalars = tasktext::decode(name);
        if (!scalars) {
            bare = false;
        } else {
            for (char32_t c : *scalars) {
                if (!isSafe(c)) {
                    bare = false;
                    break;
                }
            }
        }
    }
    if (bare) return std::string(name);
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
