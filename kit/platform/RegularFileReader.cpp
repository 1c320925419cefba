/*
 * Reads a whole file into memory through one descriptor and reports trouble as a failure value
 * rather than an exception. `read` opens first, then checks type and size on that descriptor, then
 * reads to the end of the file. The size from `fstat` is only a first guess, so the cap is applied
 * again to the bytes that arrived. `describeFailure` turns the failure and saved errno into a
 * sentence.
 */
#include "platform/RegularFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {

RegularFileReader::Result RegularFileReader::read(const std::string& path, std::size_t maximumByteCount, Links links)
{
    Result result;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is checked on the
    // opened descriptor, so nothing can be swapped in between.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                                    (links == Links::refuse ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        result.error = errno;
        if (errno == ENOENT || errno == ENOTDIR) {
            result.failure = Failure::missing;
        } else if (errno == ELOOP && links == Links::refuse) {
            result.failure = Failure::notRegularFile; // the link itself
        } else {
            result.failure = Failure::unreadable;
        }
        return result;
    }
    // Closes the descriptor on each return below; errno is copied into the result before this
    // runs, since `close` may change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{descriptor};
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        result.error = errno;
        result.failure = Failure::unreadable;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.failure = Failure::notRegularFile;
        return result;
    }
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maximumByteCount) {
        result.failure = Failure::tooLarge;
        return result;
    }
    std::string& content = result.bytes;
    // One byte more than the reported size leaves room for the read that finds the end: a 10-byte
    // file gets 11 bytes, the first read fills 10 and the next returns 0 without growing the
    // buffer.
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == content.size()) {
            if (content.size() > maximumByteCount) break; // grew while being read
            // Growth stops one byte past the cap, so a full buffer of that size proves the file is
            // too large.
            content.resize(std::min(content.size() * 2 + 1, maximumByteCount + 1));
        }
        const ssize_t count = ::read(descriptor, content.data() + filled, content.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.failure = Failure::unreadable;
            content.clear();
            return result;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > maximumByteCount) {
        result.failure = Failure::tooLarge;
        content.clear();
        return result;
    }
    content.resize(filled);
    return result;
}

std::string RegularFileReader::describeFailure(const std::string& path, const Result& result)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string opening = "The file \u201C" + name + "\u201D couldn\u2019t be opened";
    // A result without a failure is worded as unreadable, with whatever `error` holds.
    switch (result.failure.value_or(Failure::unreadable)) {
    case Failure::missing: return opening + " because there is no such file.";
    case Failure::notRegularFile: return opening + " because it isn\u2019t a regular file.";
    case Failure::tooLarge: return opening + " because it is too large.";
    case Failure::unreadable: break;
    }
    return opening + ": " + std::strerror(result.error) + ".";
}

} // namespace tandril
