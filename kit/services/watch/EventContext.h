#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileEventStream.h"
#include "core/FileSystemChange.h"

namespace tandril {

// What one event stream needs to turn its raw events into changes: the installed paths, their
// ancestors, and where to report. Immutable; the stream owns it and calls it on its queue.
class EventContext {
public:
    // Flag masks of the raw events.
    static constexpr std::uint32_t relevantMask = 0xb2f;   // rescans, root changes, created, removed, renamed
    static constexpr std::uint32_t mustRescanMask = 0x2f;  // dropped or coalesced events, root changes
    static constexpr std::uint32_t topologyMask = 0x20;    // a watched folder or an ancestor changed
    static constexpr std::uint32_t folderMask = 0x20000;   // the item is a folder
    // From this many distinct changes on, a batch becomes a rescan of every installed path.
    static constexpr std::size_t changeLimit = 512;

    EventContext(std::set<std::string> paths, FileChangeHandler onChange, std::function<void()> onTopologyChange);

    const std::set<std::string>& paths() const { return paths_; }
    const std::set<std::string>& ancestors() const { return ancestors_; }

    void handleEvents(const std::vector<FileEvent>& events) const;

private:
    bool isWithinPaths(const std::string& path) const;

    std::set<std::string> paths_;
    std::set<std::string> ancestors_;
    FileChangeHandler onChange_;
    std::function<void()> onTopologyChange_;
};

} // namespace tandril
