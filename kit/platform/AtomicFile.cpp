/*
 * Writes the bytes to a uniquely named file in the target's own folder, sets its mode, syncs,
 * closes and renames it. Sharing the folder matters because a rename cannot cross file systems.
 * The cleanup finds leftovers by the same prefix and suffix length that the writer uses.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

constexpr std::string_view temporaryTemplate = "XXXXXX";

std::string folderOf(const std::string& path)
{
    // "a.json" gives ".", "/a.json" gives "/", and "/x/a.json" gives "/x".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporaryPrefix(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
}

} // namespace

int AtomicFile::write(const std::string& path, std::string_view bytes, mode_t mode)
{
    std::string temporary = folderOf(path) + "/" + temporaryPrefix(path) + std::string(temporaryTemplate);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // The error comes in by value, so close and unlink cannot overwrite it through errno. `open`
    // is false once close has been called, since Linux releases the descriptor even when close
    // fails.
    auto fail = [&](int error, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at
        // offset 4 with 6 left.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, true);
        }
        written += static_cast<std::size_t>(n);
    }
    // The sync comes before the rename, so a crash cannot leave the final name on data that never
    // reached the disk.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno, true);
    if (::close(fd) != 0) return fail(errno, false);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno, false);
    return 0;
}

void AtomicFile::removeStaleTemporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    for (fs::directory_iterator it(folderOf(path), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // For "/x/a.json" the prefix ".a.json." has 8 characters, so only names of exactly 14
        // match.
        if (name.size() != prefix.size() + temporaryTemplate.size() || !name.starts_with(prefix)) continue;
        std::error_code ignored;
        if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
    }
}

} // namespace tandril
