#pragma once

#include "core/ChangedPaths.h"
#include "core/FileSystemChange.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tandril {

// The parts of one repository's git metadata whose change can alter what git reports, as git
// itself names them (GitMetadataLayout), and the rules that sort a batch of watcher changes into
// incremental or whole-repository refreshes. Every path is canonical (see canonicalPath); paths
// that do not exist yet stay, so that their creation is noticed.
//
// Built only by GitMetadataLayout and replaced as a whole; the operations are pure.
struct GitObservationPaths {
    std::string commonDirectory;
    // "config", "refs", "packed-refs" and "reftable" of the common directory.
    std::set<std::string> sharedMetadata;
    // The folder holding one registration folder per linked worktree.
    std::string registrationsDirectory;
    // Per non-bare worktree (keyed by its path as git lists it): its "HEAD", "index",
    // "config.worktree", "refs/worktree", "refs/bisect", "refs/rewritten" and "reftable".
    std::map<std::string, std::set<std::string>> metadataByWorktree;

    // Every path to watch, once each; the common directory itself is not among them.
    std::vector<std::string> watchedPaths() const;

    // The changed paths for an incremental refresh, with the common directory for a change of
    // shared metadata and a worktree's path for a change of its own; everything when any change
    // must rescan (the whole repository is read again).
    ChangedPaths affectedWorktreePaths(const std::vector<FileSystemChange>& changes) const;

    // Whether a linked worktree may have been added, removed or moved: a change of the
    // registrations folder, of an entry directly in it, or of a registration's "gitdir" or
    // "commondir" file.
    bool touchesWorktreeRegistrations(const std::vector<FileSystemChange>& changes) const;

    // Whether one change concerns this repository's watched metadata.
    bool isRelevant(const FileSystemChange& change) const;
};

} // namespace tandril
