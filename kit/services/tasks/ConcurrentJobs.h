#pragma once

#include <functional>
#include <vector>

namespace tandril {

// Runs a few independent jobs at once for task discovery: the first on the calling thread, the
// others offered to a small set of helper threads that live as long as the process. Whatever no
// helper has started by the time the caller is free, the caller runs itself. So a discovery of
// small files never waits for a thread to be made or woken (which costs more than the parsing),
// and a job may use `run` again without any risk of the helpers deadlocking on each other.
struct ConcurrentJobs {
    using Job = std::function<void()>;

    // Returns when every job has finished, then rethrows the exception of the first job (in
    // the given order) that threw, if any.
    static void run(std::vector<Job> jobs);
};

} // namespace tandril
