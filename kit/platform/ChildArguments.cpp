/*
 * Copies the program, arguments and environment into owned strings, then builds null-terminated
 * pointer arrays into them; also prepares the signal attributes of a spawn.
 */
#include "platform/ChildArguments.h"

#include <csignal>

namespace tandril {

ChildArguments::ChildArguments(const std::string& program, const std::vector<std::string>& arguments,
                               const ProcessEnvironment& environment)
{
    argumentStorage_.reserve(arguments.size() + 1);
    argumentStorage_.push_back(program);
    argumentStorage_.insert(argumentStorage_.end(), arguments.begin(), arguments.end());
    // Pointers are taken only once the storage is complete: growing it later could move the
    // strings and leave argv_ dangling.
    for (auto& argument : argumentStorage_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    environmentStorage_.reserve(environment.size());
    for (const auto& [name, value] : environment) environmentStorage_.push_back(name + "=" + value);
    for (auto& entry : environmentStorage_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
}

void resetChildSignals(posix_spawnattr_t& attributes, short flags)
{
    // This call replaces flags set earlier, so other flags must come in through `flags`.
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    sigset_t defaults;
    sigfillset(&defaults);
    // The actions of SIGKILL and SIGSTOP cannot be changed, so both stay out of the set.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
}

} // namespace tandril
