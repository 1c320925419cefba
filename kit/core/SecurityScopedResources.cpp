/*
 * Turns an existing folder into bookmark bytes and back, and holds the implementation that the
 * whole process shares. Making and resolving use the same text layout and the same folderIdentity
 * check, so a change to the format on one side must be matched on the other. The accessors hand
 * out shared pointers taken under one mutex, so a caller that already holds an implementation
 * keeps it alive after another is installed.
 */
#include "core/SecurityScopedResources.h"

#include "core/PathForm.h"

#include <charconv>
#include <mutex>
#include <sys/stat.h>

namespace tandril {

FileURL FileURL::file(std::string_view path) { return FileURL{pathForm(path), false}; }
FileURL FileURL::directory(std::string_view path) { return FileURL{pathForm(path), true}; }

namespace {
// Guards the pointer behind installed(); take it before calling that function, for reading as well
// as for swapping.
std::mutex installedMutex;

std::shared_ptr<SecurityScopedResources>& installed()
{
    static std::shared_ptr<SecurityScopedResources> instance = std::make_shared<FolderBookmarks>();
    return instance;
}

// "tandril-folder-bookmark 1", device, inode and path, one per line.
constexpr std::string_view bookmarkHeader = "tandril-folder-bookmark 1";

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<FolderIdentity> folderIdentity(const std::string& path)
{
    // stat follows symbolic links, so a link is identified by the folder it leads to, and its
    // bookmark stops resolving once the link leads elsewhere.
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so "12x" parses as 12 and is
    // refused only by the comparison of `end`. A sign, a leading space or a value beyond 64 bits
    // is refused as well.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}
} // namespace

std::optional<SecurityScopedResources::Resolution> FolderBookmarks::resolveBookmark(const Bytes& bookmark, unsigned)
{
    const std::string text(bookmark.begin(), bookmark.end());
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The path is the rest after the third line break, whatever it holds.
    for (int line = 0; line < 3; ++line) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return std::nullopt;
        // These views point into `text`, which therefore has to outlive them.
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    const std::string path = text.substr(start);
    const auto device = number(lines[1]);
    const auto inode = number(lines[2]);
    if (lines[0] != bookmarkHeader || !device || !inode || path.empty() || path.front() != '/') return std::nullopt;
    const auto identity = folderIdentity(path);
    if (!identity || identity->device != *device || identity->inode != *inode) return std::nullopt;
    return Resolution{FileURL::directory(path), false};
}

std::optional<SecurityScopedResources::Bytes> FolderBookmarks::makeBookmark(const FileURL& url, unsigned)
{
    if (url.path.empty() || url.path.front() != '/') return std::nullopt;
    const auto identity = folderIdentity(url.path);
    if (!identity) return std::nullopt;
    // There is no line break after the path, as resolving would read it as part of the path.
    // Device 5, inode 77 and "/srv/a" give the header, "5", "77" and "/srv/a" on four lines.
    const std::string text = std::string(bookmarkHeader) + "\n" + std::to_string(identity->device) + "\n" +
                             std::to_string(identity->inode) + "\n" + url.path;
    return Bytes(text.begin(), text.end());
}

std::shared_ptr<SecurityScopedResources> securityScopedResources()
{
    std::lock_guard lock(installedMutex);
    return installed();
}

std::shared_ptr<SecurityScopedResources> installSecurityScopedResources(std::shared_ptr<SecurityScopedResources> resources)
{
    if (!resources) resources = std::make_shared<FolderBookmarks>();
    std::lock_guard lock(installedMutex);
    // After the swap `resources` holds the previous implementation, which the caller can pass back
    // later to restore it.
    std::swap(installed(), resources);
    return resources;
}

} // namespace tandril
