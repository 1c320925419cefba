/*
 * Supplies the random numbers and the taken-name lookup behind generated worktree names. The
 * one-argument generate creates a system source and hands it to the header's template, which draws
 * names until TakenNames reports one free.
 */
#include "core/WorktreeNameGenerator.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace tandril {

SystemRandomSource::result_type SystemRandomSource::operator()()
{
    result_type value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // filled.
    while (filled < sizeof value) {
        ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // getrandom only fails like this on kernels without it; nothing sound to fall back to.
            throw std::runtime_error("The system's random source is not available.");
        }
        filled += static_cast<std::size_t>(got);
    }
    return value;
}

namespace BrakelWorktreeNameGenerator {

// Keeps a reference to the set, which must therefore outlive this object.
TakenNames::TakenNames(const std::set<std::string>& taken) : taken_(taken)
{
    for (const auto& name : taken) {
        auto end = name.find_last_not_of('/');
        if (end == std::string::npos) continue; // empty, or only slashes: no pieces
        // For "team/quiet-otter/", end is 15 and slash is 4, so 11 characters from index 5 are
        // stored: "quiet-otter".
        auto slash = name.rfind('/', end);
        auto begin = slash == std::string::npos ? 0 : slash + 1;
        lastPieces_.insert(name.substr(begin, end - begin + 1));
    }
}

bool TakenNames::contains(const std::string& candidate) const
{
    return taken_.count(candidate) > 0 || lastPieces_.count(candidate) > 0;
}

// Builds the whole index for a single question; for repeated checks, keep one TakenNames.
bool isTaken(const std::string& candidate, const std::set<std::string>& taken)
{
    return TakenNames(taken).contains(candidate);
}

std::string generate(const std::set<std::string>& taken)
{
    SystemRandomSource random;
    return generate(taken, random);
}

} // namespace BrakelWorktreeNameGenerator

} // namespace tandril
