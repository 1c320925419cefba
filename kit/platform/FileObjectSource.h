#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SerialQueue.h"

namespace tandril {

// Opens a file or folder for event notification only (the stand-in for O_EVTONLY): no read or
// write access is asked for. Gives a negative descriptor on failure.
int openForEvents(const std::string& path);

// Events of a file-object source; a handler receives the union of what happened since its last
// call, as a dispatch file-system-object source does.
namespace FileObjectEvent {
constexpr std::uint32_t write = 0x1;  // a file written; a folder's entries added, removed or moved
constexpr std::uint32_t extend = 0x2; // a file written (Linux does not tell growth apart)
constexpr std::uint32_t attrib = 0x4;
constexpr std::uint32_t link = 0x8;
constexpr std::uint32_t rename = 0x10;  // the object itself moved
constexpr std::uint32_t remove = 0x20;  // the object itself deleted (its last link removed)
constexpr std::uint32_t revoke = 0x40;  // the file system was unmounted
} // namespace FileObjectEvent

// A watch on one file or folder, identified by an open descriptor, that calls its handler on a
// serial queue. Stand-in for a dispatch file-system-object source, served by the shared inotify
// instance. The watch follows the inode the descriptor names, not its path.
class FileObjectSource {
public:
    using Handler = std::function<void(std::uint32_t events)>;

    // Takes ownership of `descriptor` (from openForEvents). The descriptor is closed once the
    // watch is set: the kernel watch keeps the inode, and a descriptor held open would hold back
    // the deletion event of a file until it is closed. Gives nullptr, with the errno value in
    // `error`, when the kernel refuses the watch (ENOSPC: the watch limit is reached).
    static std::unique_ptr<FileObjectSource> create(int descriptor, std::uint32_t events,
                                                    std::shared_ptr<SerialQueue> queue, Handler handler,
                                                    int* error = nullptr);

    // Cancels; the handler is not called once this returns (a call already running on the queue
    // may finish unless this runs on the queue).
    ~FileObjectSource();
    void cancel();

    FileObjectSource(const FileObjectSource&) = delete;
    FileObjectSource& operator=(const FileObjectSource&) = delete;

private:
    struct State;
    explicit FileObjectSource(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace tandril
