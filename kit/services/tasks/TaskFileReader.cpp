#include "services/tasks/TaskFileReader.h"

#include "core/UnicodeText.h"
#include "services/tasks/TaskText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {

std::optional<std::string> TaskFileReader::readBytes(const std::string& path)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is checked on the
    // opened descriptor, so nothing can be swapped in between.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{descriptor};
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maximumByteCount) return std::nullopt;
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == content.size()) {
            if (content.size() > maximumByteCount) return std::nullopt; // grew while being read
            content.resize(std::min(content.size() * 2 + 1, maximumByteCount + 1));
        }
        const ssize_t count = ::read(descriptor, content.data() + filled, content.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > maximumByteCount) return std::nullopt;
    content.resize(filled);
    return content;
}

std::optional<std::string> TaskFileReader::readText(const std::string& path)
{
    auto bytes = readBytes(path);
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

} // namespace tandril
