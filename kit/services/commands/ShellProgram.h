#pragma once

#include "platform/Subprocess.h"

#include <string>

namespace tandril {

// The shell that runs a user's command line: the environment's SHELL when present and not
// empty, else the account's login shell from the password database, else "/bin/sh".
std::string shellProgram(const ProcessEnvironment& environment);

// The account's login shell from the password database, else "/bin/sh".
std::string accountLoginShell();

} // namespace tandril
