#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/FileSystemChange.h"
#include "services/watch/WatchError.h"

namespace tandril {

// What tells one version of a file from another: an atomic replacement changes the inode, a
// write in place the size or the modification time.
struct FileIdentity {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;

    // The identity of what is at the path now; none when it cannot be read.
    static std::optional<FileIdentity> current(const std::string& path);
};

// Watches one file, which need not exist, through its parent folder (entries added, removed or
// moved) and, while it exists, the file itself. A file replaced by moving another over it is
// followed to its new inode. Every change is reported as one FileSystemChange for the path,
// without rescan, on the source's own serial queue ("io.corvell.tandril.file-source").
class ShallowFileSource {
public:
    // `path` is the file's canonical path. Throws WatchError (cannotStart) when the parent folder
    // cannot be watched.
    ShallowFileSource(std::string path, FileChangeHandler onChange);
    // Stops watching; once this returns the handler is not called again.
    ~ShallowFileSource();
    ShallowFileSource(const ShallowFileSource&) = delete;
    ShallowFileSource& operator=(const ShallowFileSource&) = delete;

    const std::string& path() const;

    // The inode of the file being watched itself, and the identity last read; read on the
    // source's queue. For tests and diagnostics.
    std::optional<std::uint64_t> fileInode() const;
    std::optional<FileIdentity> identity() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace tandril
