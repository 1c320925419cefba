#pragma once

// Runs a program on a pseudo-terminal of its own (programs that only behave when they see a
// terminal), with an exact environment and separate arguments, and reports how it really ended.
// The terminal's output is captured as standard output (standard error shares the terminal);
// input is at end of file at once and nothing is echoed.

#include "platform/Subprocess.h"

#include <chrono>
#include <cstddef>
#include <stop_token>

namespace tandril {

class PseudoTerminalProcess {
public:
    // Once the program has ended, what is still buffered is read for at most this long.
    static constexpr std::chrono::milliseconds drainLimit{1000};

    // `request.executable` must be a path: nothing is looked up on PATH. Only the capture limit
    // of `request.standardOutput` is used; output past it is read and dropped. Cancellation
    // sends SIGTERM to the program's process group, then SIGKILL after `terminationGrace`. The
    // run ends when the program does, whatever it left running on the terminal.
    // Throws SubprocessError for a missing program or folder, a failed start, and cancellation.
    static SubprocessResult run(const SubprocessRequest& request, std::stop_token stopToken = {});
};

} // namespace tandril
