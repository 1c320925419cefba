/*
 * Builds a GitObservationPaths by running git path queries and reading their answers by position.
 * The first query yields the common directory, the shared metadata and the registrations folder;
 * then each usable worktree from the listing gets a query of its own. Answers pass through
 * `canonicalLines`, so the stored metadata paths share one form and can be compared with each
 * other.
 */
#include "services/git/GitMetadataLayout.h"

#include "core/PathForm.h"
#include "services/git/GitError.h"
#include "services/git/GitMetadataNames.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/WorktreeListing.h"

#include <string_view>

namespace tandril {
namespace {

// Empty pieces are skipped, so a final newline adds no entry: "a\n\nb\n" gives two paths and empty
// output gives none.
std::vector<std::string> canonicalLines(std::string_view output)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        if (end > start) lines.push_back(canonicalPath(output.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

} // namespace

GitMetadataLayout::GitMetadataLayout(GitCommandRunner runner) : runner_(std::move(runner)) {}

GitObservationPaths GitMetadataLayout::observationPaths(const Repository& repository, std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    const std::string directory = gitsupport::commandDirectory(repository);

    // The order of the arguments is the order of the answer lines, and the slicing below relies on
    // it: common directory first, registrations folder last.
    GitCommand query = GitCommand("rev-parse").arg("--path-format=absolute").arg("--git-common-dir").in(directory);
    for (const char* name : gitmetadata::sharedNames) query.option("--git-path", name);
    query.option("--git-path", gitmetadata::registrationsFolder);
    auto lines = canonicalLines(runner_.output(query, stop));
    // One common directory, four shared names and one registrations folder make 6 lines. The check
    // must come before `front()` and the iterator arithmetic, which need those lines to exist.
    constexpr std::size_t expected = 1 + gitmetadata::sharedNames.size() + 1;
    if (lines.size() != expected) throw GitError::repositoryNotFound(repository.location.projectRootPath);

    GitObservationPaths layout;
    layout.commonDirectory = lines.front();
    layout.sharedMetadata = std::set<std::string>(lines.begin() + 1, lines.end() - 1);
    layout.registrationsDirectory = lines.back();

    for (const auto& entry : WorktreeListing(runner_).entries(directory, stop)) {
        if (entry.isBare) continue;
        throwIfGitCancelled(stop);
        // A listed worktree may have lost its folder, and git could not be run in it.
        if (!somethingExists(entry.path)) continue;
        GitCommand worktreeQuery = GitCommand("rev-parse").arg("--path-format=absolute").in(entry.path);
        for (const char* name : gitmetadata::worktreeNames) worktreeQuery.option("--git-path", name);
        std::string output;
        try {
            output = runner_.output(worktreeQuery, stop);
        } catch (...) {
            // Cancellation is tested first, so a stopped query isn't mistaken for a worktree that
            // vanished. A failure with the folder still present is a real one and is passed on.
            throwIfGitCancelled(stop);
            // Removed while the layout was read.
            if (!somethingExists(entry.path)) continue;
            throw;
        }
        auto paths = canonicalLines(output);
        layout.metadataByWorktree[entry.path] = std::set<std::string>(paths.begin(), paths.end());
    }
    return layout;
}

} // namespace tandril
