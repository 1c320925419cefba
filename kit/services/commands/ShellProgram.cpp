/*
 * Chooses the shell for a command line, trying the given environment, then the account's record,
 * then "/bin/sh".
 */
#include "services/commands/ShellProgram.h"

#include <pwd.h>
#include <unistd.h>

namespace tandril {

std::string accountLoginShell()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_shell != nullptr &&
                                                      *entry->pw_shell != '\0') {
        // Copied into a string here, because the record belongs to the C library and later lookups
        // may overwrite it.
        return entry->pw_shell;
    }
    return "/bin/sh";
}

std::string shellProgram(const ProcessEnvironment& environment)
{
    if (auto it = environment.find("SHELL"); it != environment.end() && !it->second.empty()) return it->second;
    return accountLoginShell();
}

} // namespace tandril
