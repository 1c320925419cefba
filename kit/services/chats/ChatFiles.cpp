/*
 * Wraps the system calls for file attributes, folder listings and opening files, and adds helpers
 * for file names and timestamps. Failures come back as empty results, -1 or the distant past
 * instead of exceptions of their own. The folder walk is built from the listing and the attribute
 * lookup that does not follow links, so a link that points back up the tree cannot make it loop.
 */
#include "services/chats/ChatFiles.h"

#include "core/PathForm.h"
#include "platform/RegularFileReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tandril {

namespace {

Date dateOf(std::int64_t seconds, std::uint32_t nanoseconds)
{
    // A double near present-day times resolves about a quarter of a microsecond, so nanoseconds
    // are not kept exactly.
    return Date(std::chrono::duration<double>(static_cast<double>(seconds) + nanoseconds / 1e9));
}

std::optional<ChatFileAttributes> attributesOf(const std::string& path, bool follow)
{
    struct statx info {};
    const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
    ChatFileAttributes attributes;
    attributes.isRegularFile = S_ISREG(info.stx_mode);
    attributes.isDirectory = S_ISDIR(info.stx_mode);
    attributes.fileNumber = info.stx_ino;
    attributes.size = info.stx_size;
    attributes.modifiedAt = dateOf(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    // Not every file system records a creation time; the returned mask tells whether the field was
    // filled in.
    if (info.stx_mask & STATX_BTIME) attributes.createdAt = dateOf(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    return attributes;
}

} // namespace

std::optional<ChatFileAttributes> itemAttributes(const std::string& path)
{
    return attributesOf(path, false);
}

std::optional<ChatFileAttributes> followedAttributes(const std::string& path)
{
    return attributesOf(path, true);
}

Date fileModificationDate(const std::string& path)
{
    auto attributes = followedAttributes(path);
    return attributes ? attributes->modifiedAt : distantPast;
}

std::vector<std::string> visibleEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return names;
    while (dirent* entry = ::readdir(directory)) {
        // This also drops `.` and `..`, without which the recursive walk would not end.
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    return names;
}

void enumerateVisibleItems(const std::string& root, const std::function<bool(const std::string&)>& visit,
                           std::stop_token stop)
{
    // Depth first, each folder's entries in listing order, as a directory enumerator visits them.
    std::function<bool(const std::string&)> walk = [&](const std::string& folder) {
        // The listing is complete and its directory closed before the first visit, so deep trees
        // do not hold one open descriptor per level.
        for (const auto& name : visibleEntries(folder)) {
            if (stop.stop_requested()) return false;
            const auto path = appendingPath(folder, name);
            // A folder is visited before its contents. False is passed up through every level, so
            // one refusal ends the whole walk.
            if (!visit(path)) return false;
            auto attributes = itemAttributes(path);
            if (attributes && attributes->isDirectory && !walk(path)) return false;
        }
        return true;
    };
    walk(root);
}

int openRegularFile(const std::string& path)
{
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The caller owns the returned descriptor and must
    // close it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    // Checks the open descriptor, not the path, so the answer holds for the very file that will be
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    auto read = RegularFileReader::read(path, static_cast<std::size_t>(maxBytes));
    if (!read.succeeded()) return std::nullopt;
    return std::move(read.bytes);
}

std::string pathExtension(const std::string& path)
{
    const auto name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: `.profile` gives "", `a.tar.gz` gives
    // `gz`. `pathStem` uses the same test, giving `.profile` and `a.tar`.
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string pathStem(const std::string& path)
{
    const auto name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::optional<Date> parseInternetDateTime(std::string_view text)
{
    // Checks its own bounds and accepts ASCII digits only, so signs and spaces are refused.
    auto digits = [&](std::size_t at, std::size_t count, int& value) {
        if (at + count > text.size()) return false;
        value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test has to come before `text[4]`: the fixed part takes 19 characters, and the
    // separators are indexed directly.
    if (!digits(0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
        !digits(8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, hour) || text[13] != ':' ||
        !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second)) {
        return std::nullopt;
    }
    // Second 60 admits leap seconds; the arithmetic below carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        double scale = 0.1;
        const auto start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    // A zone is required, because a time without one does not name a single instant.
    if (at >= text.size()) return std::nullopt;
    int offsetSeconds = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        int offsetHour = 0, offsetMinute = 0;
        if (!digits(at + 1, 2, offsetHour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(at + 4, 2, offsetMinute)) {
            return std::nullopt;
        }
        // The offset is subtracted later to reach UTC: `03:04:05+02:00` gives 7200 and becomes
        // 01:04:05.
        offsetSeconds = (offsetHour * 3600 + offsetMinute * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // Days from the civil date (proleptic Gregorian), without the C library's time zone.
    const int y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
    // era -1 and year 399 of that era.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day zero to 1970-01-01. For that date:
    // era 4, year 369, day 306 of the year, day 135080 of the era, and 584388 + 135080 - 719468 =
    // 0.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
    const double seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds);
    return Date(std::chrono::duration<double>(seconds + fraction));
}

} // namespace tandril
