/*
 * Carries one git failure as a typed case plus a text, so callers can either branch on the
 * situation or show the description. A static factory moves its arguments into the matching case
 * struct, which converts to the variant `Case` and reaches the constructor. Where the error is
 * handled, `is` and `as` pick the case by type, while `what()` hands out the stored text. Equality
 * looks at the case and its fields, not at that text. A new situation needs a struct with `==` and
 * an entry in `Case`, plus a factory to match the others.
 */
#pragma once

#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace tandril {

// Everything the git service reports as failure. One case per situation, each with the context
// its message needs; `message()` gives the localized text shown to the user unchanged.
class GitError : public std::exception {
public:
    struct CommandFailed { std::string message; bool operator==(const CommandFailed&) const = default; };
    // Besides a missing folder, this also covers a layout query in GitMetadataLayout whose answer
    // has an unexpected number of lines; the path is then the project root.
    struct RepositoryNotFound { std::string path; bool operator==(const RepositoryNotFound&) const = default; };
    // Raised when a project folder has two or more bare repositories among its children, so no
    // single one can be chosen; `paths` holds them in the order they were found.
    struct AmbiguousBareRepositories {
        std::vector<std::string> paths;
        bool operator==(const AmbiguousBareRepositories&) const = default;
    };
    struct InvalidWorktreeName { std::string name; bool operator==(const InvalidWorktreeName&) const = default; };
    struct InvalidBranchName { std::string name; bool operator==(const InvalidBranchName&) const = default; };
    struct BranchAlreadyExists { std::string name; bool operator==(const BranchAlreadyExists&) const = default; };
    // Kept apart from `RemoteBranchNotFound` although both hold one name: variant equality
    // compares the held case first, so `branchNotFound("x")` and `remoteBranchNotFound("x")` are
    // not equal.
    struct BranchNotFound { std::string name; bool operator==(const BranchNotFound&) const = default; };
    struct RemoteBranchNotFound { std::string name; bool operator==(const RemoteBranchNotFound&) const = default; };
    struct BranchAlreadyCheckedOut {
        std::string name;
        std::string worktreePath;
        bool operator==(const BranchAlreadyCheckedOut&) const = default;
    };
    struct StartingPointNotFound { std::string startingPoint; bool operator==(const StartingPointNotFound&) const = default; };
    struct DestinationAlreadyExists { std::string path; bool operator==(const DestinationAlreadyExists&) const = default; };
    // A case without fields has nothing to compare, so two errors that both hold it are equal.
    struct RootWorktreeNotFound { bool operator==(const RootWorktreeNotFound&) const = default; };
    struct WorktreeNameRequired { bool operator==(const WorktreeNameRequired&) const = default; };
    struct BranchNameRequired { bool operator==(const BranchNameRequired&) const = default; };
    struct StartingPointRequired { bool operator==(const StartingPointRequired&) const = default; };
    struct DestinationOutsideWorktreesDirectory {
        bool operator==(const DestinationOutsideWorktreesDirectory&) const = default;
    };
    struct DestinationIsBareRepository { bool operator==(const DestinationIsBareRepository&) const = default; };
    struct CannotRemoveMainWorktree { bool operator==(const CannotRemoveMainWorktree&) const = default; };

    using Case = std::variant<CommandFailed, RepositoryNotFound, AmbiguousBareRepositories, InvalidWorktreeName,
                              InvalidBranchName, BranchAlreadyExists, BranchNotFound, RemoteBranchNotFound,
                              BranchAlreadyCheckedOut, StartingPointNotFound, DestinationAlreadyExists,
                              RootWorktreeNotFound, WorktreeNameRequired, BranchNameRequired, StartingPointRequired,
                              DestinationOutsideWorktreesDirectory, DestinationIsBareRepository,
                              CannotRemoveMainWorktree>;

    // Not explicit, so a `Case` converts to a GitError implicitly. A bare case struct does not,
    // because that would take two user-defined conversions in a row; the factories therefore have
    // to spell out `GitError(...)`.
    GitError(Case value);

    static GitError commandFailed(std::string message) { return GitError(CommandFailed{std::move(message)}); }
    static GitError repositoryNotFound(std::string path) { return GitError(RepositoryNotFound{std::move(path)}); }
    static GitError ambiguousBareRepositories(std::vector<std::string> paths)
    {
        return GitError(AmbiguousBareRepositories{std::move(paths)});
    }
    static GitError invalidWorktreeName(std::string name) { return GitError(InvalidWorktreeName{std::move(name)}); }
    static GitError invalidBranchName(std::string name) { return GitError(InvalidBranchName{std::move(name)}); }
    static GitError branchAlreadyExists(std::string name) { return GitError(BranchAlreadyExists{std::move(name)}); }
    static GitError branchNotFound(std::string name) { return GitError(BranchNotFound{std::move(name)}); }
    static GitError remoteBranchNotFound(std::string name) { return GitError(RemoteBranchNotFound{std::move(name)}); }
    // Both parameters are strings, so the compiler can't catch a swap: the branch name comes
    // first, the worktree path second.
    static GitError branchAlreadyCheckedOut(std::string name, std::string worktreePath)
    {
        return GitError(BranchAlreadyCheckedOut{std::move(name), std::move(worktreePath)});
    }
    static GitError startingPointNotFound(std::string startingPoint)
    {
        return GitError(StartingPointNotFound{std::move(startingPoint)});
    }
    static GitError destinationAlreadyExists(std::string path)
    {
        return GitError(DestinationAlreadyExists{std::move(path)});
    }
    static GitError rootWorktreeNotFound() { return GitError(RootWorktreeNotFound{}); }
    static GitError worktreeNameRequired() { return GitError(WorktreeNameRequired{}); }
    static GitError branchNameRequired() { return GitError(BranchNameRequired{}); }
    static GitError startingPointRequired() { return GitError(StartingPointRequired{}); }
    static GitError destinationOutsideWorktreesDirectory() { return GitError(DestinationOutsideWorktreesDirectory{}); }
    static GitError destinationIsBareRepository() { return GitError(DestinationIsBareRepository{}); }
    static GitError cannotRemoveMainWorktree() { return GitError(CannotRemoveMainWorktree{}); }

    const Case& value() const { return value_; }
    // `T` must be one of the structs listed in `Case`; another type fails to compile instead of
    // giving false.
    template <class T>
    bool is() const { return std::holds_alternative<T>(value_); }
    // Null when a different case is held, so test the result before use. The pointer leads into
    // this error and must not outlive it.
    template <class T>
    const T* as() const { return std::get_if<T>(&value_); }

    // The localized description (`errorDescription`).
    std::string message() const;
    // The pointer stays valid only as long as this error exists and is not assigned to.
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const GitError& other) const { return value_ == other.value_; }

private:
    Case value_;
    // Stored as a member because `what()` returns a raw pointer: text built inside that call would
    // be gone on return.
    std::string message_;
};

} // namespace tandril
