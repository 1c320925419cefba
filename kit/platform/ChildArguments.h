#pragma once

#include "platform/Subprocess.h"

#include <spawn.h>

#include <string>
#include <vector>

namespace tandril {

// The argv and envp arrays of a child, built whole before it starts: after a fork nothing may
// allocate, and posix_spawn wants them as plain arrays.
class ChildArguments {
public:
    ChildArguments(const std::string& program, const std::vector<std::string>& arguments,
                   const ProcessEnvironment& environment);
    ChildArguments(const ChildArguments&) = delete;
    ChildArguments& operator=(const ChildArguments&) = delete;

    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> argumentStorage_;
    std::vector<std::string> environmentStorage_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// A child starts with every signal at its default and none blocked, whatever this process set
// for itself; `flags` are added to the two flags that ask for it.
void resetChildSignals(posix_spawnattr_t& attributes, short flags);

} // namespace tandril
