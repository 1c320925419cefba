#pragma once

// Replaces a file in one step: the bytes go to a temporary file beside it, which is then renamed
// over the path, so the path holds either the complete old file or the complete new one. A link
// at the path is replaced itself, never written through. Blocking I/O.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace tandril {

struct AtomicFile {
    // 0 when the file is in place, else the errno of the step that failed (the temporary file is
    // then gone again).
    static int write(const std::string& path, std::string_view bytes, mode_t mode = 0644);

    // Removes what a process killed while writing `path` left behind: the temporaries of
    // `write`, "." + the file's name + "." + six characters, beside it. Only safe while no other
    // process writes that path; best effort, what cannot be listed or removed stays.
    static void removeStaleTemporaries(const std::string& path);
};

} // namespace tandril
