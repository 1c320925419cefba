#pragma once

// The one way to read a small file whose path anyone may have pointed at something else: only a
// regular file (a FIFO or device at the path must not block the reader), opened non-blocking,
// and at most a given number of bytes. Blocking I/O: call it off the main thread.

#include <cstddef>
#include <optional>
#include <string>

namespace tandril {

struct RegularFileReader {
    // The files read this way (task files, settings, configuration) are written by people or by
    // us; anything larger is not one of them.
    static constexpr std::size_t defaultMaximumByteCount = 8 * 1024 * 1024;

    enum class Failure {
        missing,        // nothing at the path (or a folder on the way is missing)
        notRegularFile, // a folder, FIFO, socket or device; with `Links::refuse`, also a link
        tooLarge,       // more than the cap, also when it grew while being read
        unreadable,     // the open or a read failed for another reason (see `error`)
    };

    // Whether a symbolic link as the path's last component is followed. A file that is only
    // ever rewritten in place (never through a link) is read with `refuse`.
    enum class Links { follow, refuse };

    struct Result {
        std::string bytes;              // the whole content when there is no failure
        std::optional<Failure> failure; // none when `bytes` is the file
        int error = 0;                  // the errno of a failed open or read, else 0

        bool succeeded() const { return !failure; }
    };

    static Result read(const std::string& path, std::size_t maximumByteCount = defaultMaximumByteCount,
                       Links links = Links::follow);

    // Why `result` holds no file, as a sentence naming the file ("The file “x” couldn’t be
    // opened because it isn’t a regular file.").
    static std::string describeFailure(const std::string& path, const Result& result);
};

} // namespace tandril
