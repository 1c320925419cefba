#include "services/git/GitError.h"

#include "core/Localized.h"
#include "services/git/GitText.h"

namespace tandril {
namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

struct Describe {
    std::string operator()(const GitError::CommandFailed& e) const
    {
        // git's own words, untranslated; an empty text gets a generic line.
        std::string text = gittext::trimmed(e.message);
        if (text.empty()) return servicesText("gitCommandFailed", "Git command failed.");
        return text;
    }
    std::string operator()(const GitError::RepositoryNotFound& e) const
    {
        return servicesText("gitRepositoryMissing", "Git could not find a repository at %@.", {e.path});
    }
    std::string operator()(const GitError::AmbiguousBareRepositories& e) const
    {
        return servicesText("gitBareRepositoriesAmbiguous",
                            "This folder contains more than one bare repository: %@. Select the repository directly.",
                            {joined(e.paths, ", ")});
    }
    std::string operator()(const GitError::InvalidWorktreeName& e) const
    {
        return servicesText("worktreeNameInvalid",
                            "%@ is not a valid worktree name. Use relative path components without control "
                            "characters, \u201C.\u201D, or \u201C..\u201D.",
                            {e.name});
    }
    std::string operator()(const GitError::InvalidBranchName& e) const
    {
        return servicesText("gitBranchNameInvalid", "%@ is not a valid Git branch name.", {e.name});
    }
    std::string operator()(const GitError::BranchAlreadyExists& e) const
    {
        return servicesText("gitBranchAlreadyExists", "A branch named %@ already exists.", {e.name});
    }
    std::string operator()(const GitError::BranchNotFound& e) const
    {
        return servicesText("gitLocalBranchMissing", "A local branch named %@ does not exist.", {e.name});
    }
    std::string operator()(const GitError::RemoteBranchNotFound& e) const
    {
        return servicesText("gitRemoteBranchMissing", "A remote branch named %@ does not exist.", {e.name});
    }
    std::string operator()(const GitError::BranchAlreadyCheckedOut& e) const
    {
        return servicesText("gitBranchAlreadyCheckedOut", "The %@ branch is already checked out at %@.",
                            {e.name, e.worktreePath});
    }
    std::string operator()(const GitError::StartingPointNotFound& e) const
    {
        return servicesText("gitCommitUnresolved", "Git could not resolve %@ to a commit.", {e.startingPoint});
    }
    std::string operator()(const GitError::DestinationAlreadyExists& e) const
    {
        return servicesText("worktreeDestinationExists", "A file or directory already exists at %@.", {e.path});
    }
    std::string operator()(const GitError::RootWorktreeNotFound&) const
    {
        return servicesText("gitPrimaryWorktreeMissing", "Git did not report a primary worktree for this repository.");
    }
    std::string operator()(const GitError::WorktreeNameRequired&) const
    {
        return servicesText("worktreeNameRequired", "Enter a worktree name.");
    }
    std::string operator()(const GitError::BranchNameRequired&) const
    {
        return servicesText("gitBranchNameRequired", "Enter a branch name.");
    }
    std::string operator()(const GitError::StartingPointRequired&) const
    {
        return servicesText("gitStartingPointRequired", "Enter a starting point.");
    }
    std::string operator()(const GitError::DestinationOutsideWorktreesDirectory&) const
    {
        return servicesText("worktreeDestinationOutsideRoot",
                            "The worktree destination must remain inside the repository's worktrees directory.");
    }
    std::string operator()(const GitError::DestinationIsBareRepository&) const
    {
        return servicesText("worktreeDestinationIsBareRepository",
                            "The worktree destination cannot be the bare repository directory.");
    }
    std::string operator()(const GitError::CannotRemoveMainWorktree&) const
    {
        return servicesText("worktreeMainDeletionProhibited",
                            "The main worktree cannot be deleted with git worktree remove.");
    }
};

} // namespace

GitError::GitError(Case value) : value_(std::move(value)), message_(std::visit(Describe{}, value_)) {}

std::string GitError::message() const
{
    // Looked up again so a locale installed after the error was made still applies.
    return std::visit(Describe{}, value_);
}

} // namespace tandril
