/*
 * Turns each kind of git failure into a message for the user. The error holds its case as a
 * variant, and visiting it with Describe picks the wording and passes on the names or paths stored
 * in that case. This happens once in the constructor and again on each call to message(), so the
 * stored text and a later message may differ in language.
 */
#include "services/git/GitError.h"

#include "services/ServiceMessages.h"
#include "services/git/GitText.h"

namespace tandril {
namespace {

// Holds one overload for each case, chosen by type at compile time. A new case in the variant
// needs its own overload here, or std::visit will not compile.
struct Describe {
    using M = ServiceMessages;
    std::string operator()(const GitError::CommandFailed& e) const
    {
        // git's own words, untranslated; an empty text gets a generic line.
        std::string text = gittext::trimmed(e.message);
        // Tested after trimming, so an error text of only whitespace also gets the generic line,
        // while "fatal: bad object\n" is shown without its newline. The stored case keeps the
        // untrimmed text.
        return text.empty() ? M::gitCommandFailed() : text;
    }
    std::string operator()(const GitError::RepositoryNotFound& e) const { return M::gitRepositoryMissing(e.path); }
    std::string operator()(const GitError::AmbiguousBareRepositories& e) const
    {
        return M::gitBareRepositoriesAmbiguous(e.paths);
    }
    std::string operator()(const GitError::InvalidWorktreeName& e) const { return M::worktreeNameInvalid(e.name); }
    std::string operator()(const GitError::InvalidBranchName& e) const { return M::gitBranchNameInvalid(e.name); }
    std::string operator()(const GitError::BranchAlreadyExists& e) const { return M::gitBranchAlreadyExists(e.name); }
    std::string operator()(const GitError::BranchNotFound& e) const { return M::gitLocalBranchMissing(e.name); }
    std::string operator()(const GitError::RemoteBranchNotFound& e) const { return M::gitRemoteBranchMissing(e.name); }
    std::string operator()(const GitError::BranchAlreadyCheckedOut& e) const
    {
        return M::gitBranchAlreadyCheckedOut(e.name, e.worktreePath);
    }
    std::string operator()(const GitError::StartingPointNotFound& e) const
    {
        return M::gitCommitUnresolved(e.startingPoint);
    }
    std::string operator()(const GitError::DestinationAlreadyExists& e) const
    {
        return M::worktreeDestinationExists(e.path);
    }
    std::string operator()(const GitError::RootWorktreeNotFound&) const { return M::gitPrimaryWorktreeMissing(); }
    std::string operator()(const GitError::WorktreeNameRequired&) const { return M::worktreeNameRequired(); }
    std::string operator()(const GitError::BranchNameRequired&) const { return M::gitBranchNameRequired(); }
    std::string operator()(const GitError::StartingPointRequired&) const { return M::gitStartingPointRequired(); }
    std::string operator()(const GitError::DestinationOutsideWorktreesDirectory&) const
    {
        return M::worktreeDestinationOutsideRoot();
    }
    std::string operator()(const GitError::DestinationIsBareRepository&) const
    {
        return M::worktreeDestinationIsBareRepository();
    }
    std::string operator()(const GitError::CannotRemoveMainWorktree&) const
    {
        return M::worktreeMainDeletionProhibited();
    }
};

} // namespace

// Members are initialized in the order the class declares them, whatever the order here. value_
// must be declared before message_, which is built by visiting it.
GitError::GitError(Case value) : value_(std::move(value)), message_(std::visit(Describe{}, value_)) {}

std::string GitError::message() const
{
    // Looked up again so a locale installed after the error was made still applies.
    return std::visit(Describe{}, value_);
}

} // namespace tandril
