#pragma once

#include <set>
#include <string>

namespace tandril {

// What a batch of file-system events says changed in a repository: either these paths (possibly
// none), or everything, when the report could not name every change and the whole repository must
// be read again.
class ChangedPaths {
public:
    // Everything changed: nothing is known, so nothing may be reused.
    ChangedPaths() = default;
    // Exactly these paths changed.
    ChangedPaths(std::set<std::string> paths);

    static ChangedPaths everything() { return {}; }

    bool isEverything() const { return everything_; }
    // The changed paths; empty when everything changed.
    const std::set<std::string>& paths() const { return paths_; }
    // Whether `path` may have changed (always, when everything changed).
    bool mayContain(const std::string& path) const { return everything_ || paths_.contains(path); }

    bool operator==(const ChangedPaths&) const = default;

private:
    bool everything_ = true;
    std::set<std::string> paths_;
};

} // namespace tandril
