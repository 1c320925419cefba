/*
 * Filters a stream's raw events down to the installed paths and reports them as deduplicated
 * changes. The constructor precomputes the ancestors of the paths; handleEvents() then keeps
 * events inside an installed path, plus relevant ones on an ancestor, because replacing a parent
 * folder affects what is being watched. When the folder layout changed, the topology callback runs
 * before the change handler.
 */
#include "services/watch/EventContext.h"

#include <unordered_set>

#include "core/PathForm.h"

namespace tandril {
namespace {

// Cuts at the last "/" while that "/" is not the first character; then "/".
std::string parentPath(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

EventContext::EventContext(std::set<std::string> paths, FileChangeHandler onChange,
                           std::function<void()> onTopologyChange)
    : paths_(std::move(paths)), onChange_(std::move(onChange)), onTopologyChange_(std::move(onTopologyChange))
{
    for (const auto& path : paths_) {
        for (std::string current = path; current != "/";) {
            current = parentPath(current);
            ancestors_.insert(current);
        }
    }
}

bool EventContext::isWithinPaths(const std::string& path) const
{
    // Climbing by whole components keeps "/a/bc" out of "/a/b", which a plain prefix test would
    // let in. "/" is tested before the walk ends, so it works as an installed path.
    for (std::string current = path;;) {
        if (paths_.contains(current)) return true;
        if (current == "/" || current.empty()) return false;
        current = parentPath(current);
    }
}

void EventContext::handleEvents(const std::vector<FileEvent>& events) const
{
    std::unordered_set<FileSystemChange> changes;
    bool topologyChanged = false;
    for (const auto& event : events) {
        const std::string path = pathForm(standardizePath(event.path));
        const bool relevant = (event.flags & relevantMask) != 0;
        const bool isAncestor = ancestors_.contains(path);
        if (!isWithinPaths(path) && !(relevant && isAncestor)) continue;

        bool mark = topologyChanged;
        // For an installed path, flags 0x20100 meet relevantMask (0x100) and folderMask (0x20000)
        // but not mustRescanMask, so the layout is marked changed while the change itself asks for
        // no rescan.
        if (event.flags & topologyMask) {
            mark = true;
        } else if (relevant && (event.flags & folderMask) && (paths_.contains(path) || isAncestor)) {
            mark = true;
        }
        changes.insert(FileSystemChange{path, (event.flags & mustRescanMask) != 0});

        if (changes.size() >= changeLimit) {
            if (mark && onTopologyChange_) onTopologyChange_();
            std::vector<FileSystemChange> rescans;
            rescans.reserve(paths_.size());
            for (const auto& installed : paths_) rescans.push_back({installed, true});
            if (!rescans.empty() && onChange_) onChange_(rescans);
            return;
        }
        topologyChanged = mark;
    }
    if (topologyChanged && onTopologyChange_) onTopologyChange_();
    if (!changes.empty() && onChange_) onChange_(std::vector<FileSystemChange>(changes.begin(), changes.end()));
}

} // namespace tandril
