#pragma once

// Security-scoped bookmarks and access to folders outside the application's reach. This
// platform has no such facility; the installed implementation keeps bookmarks of its own (a
// folder's path with its device and inode), which resolve while that same folder is still at
// its path. There is no access to start: starting answers false and stopping does nothing.
// Tests install a fake instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// A file URL reduced to what the logic needs: its plain path and whether it names a folder.
struct FileURL {
    std::string path; // plain text, no percent-encoding, no trailing "/" (except "/")
    bool isDirectory = false;

    static FileURL file(std::string_view path);
    static FileURL directory(std::string_view path);

    bool operator==(const FileURL&) const = default;
};

class SecurityScopedResources {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The option values the bookmark operations are asked with.
    static constexpr unsigned resolutionWithSecurityScope = 1024;
    static constexpr unsigned creationWithSecurityScope = 2048;

    struct Resolution {
        FileURL url;
        bool isStale = false;
        bool operator==(const Resolution&) const = default;
    };

    virtual ~SecurityScopedResources() = default;

    // Resolves bookmark bytes; no value when the platform reports an error.
    virtual std::optional<Resolution> resolveBookmark(const Bytes& bookmark, unsigned options) = 0;
    // Makes bookmark bytes for a URL; no value when the platform reports an error.
    virtual std::optional<Bytes> makeBookmark(const FileURL& url, unsigned options) = 0;
    virtual bool startAccessing(const FileURL& url) = 0;
    virtual void stopAccessing(const FileURL& url) = 0;
};

// A substitute with no bookmarks at all: none can be made and none resolves.
class UnavailableSecurityScopedResources final : public SecurityScopedResources {
public:
    std::optional<Resolution> resolveBookmark(const Bytes&, unsigned) override { return std::nullopt; }
    std::optional<Bytes> makeBookmark(const FileURL&, unsigned) override { return std::nullopt; }
    bool startAccessing(const FileURL&) override { return false; }
    void stopAccessing(const FileURL&) override {}
};

// Bookmarks of our own: a folder's path, device and inode. A bookmark resolves, never stale,
// while a folder with that device and inode is at the path; a folder that moved, or another
// one put in its place, does not resolve. Making one fails for anything but an existing folder.
class FolderBookmarks final : public SecurityScopedResources {
public:
    std::optional<Resolution> resolveBookmark(const Bytes& bookmark, unsigned options) override;
    std::optional<Bytes> makeBookmark(const FileURL& url, unsigned options) override;
    bool startAccessing(const FileURL&) override { return false; }
    void stopAccessing(const FileURL&) override {}
};

// The process-wide implementation (folder bookmarks unless another was installed).
std::shared_ptr<SecurityScopedResources> securityScopedResources();
// Installs an implementation and returns the previous one; nullptr restores folder bookmarks.
std::shared_ptr<SecurityScopedResources> installSecurityScopedResources(std::shared_ptr<SecurityScopedResources> resources);

} // namespace tandril
