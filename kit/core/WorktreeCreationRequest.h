#pragma once

// The new-worktree sheet's choice, carried out by the git service: which branch the new
// worktree gets and the folder to create for it.

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace tandril {

struct WorktreeBranchOperation {
    // A new local branch `name` at `startingPoint`.
    struct Create {
        std::string name;
        std::string startingPoint;
        bool operator==(const Create&) const = default;
    };
    // The existing local branch `name`.
    struct CheckoutExisting {
        std::string name;
        bool operator==(const CheckoutExisting&) const = default;
    };
    // A new local branch `localName` tracking the remote-tracking branch `remoteBranch`.
    struct Track {
        std::string remoteBranch;
        std::string localName;
        bool operator==(const Track&) const = default;
    };
    using Value = std::variant<Create, CheckoutExisting, Track>;

    Value value;

    WorktreeBranchOperation() = default;
    WorktreeBranchOperation(Create operation) : value(std::move(operation)) {}
    WorktreeBranchOperation(CheckoutExisting operation) : value(std::move(operation)) {}
    WorktreeBranchOperation(Track operation) : value(std::move(operation)) {}

    bool operator==(const WorktreeBranchOperation&) const = default;
};

struct WorktreeCreationRequest {
    WorktreeBranchOperation branch;
    std::string destinationPath;

    bool operator==(const WorktreeCreationRequest&) const = default;
};

} // namespace tandril

// The case's position combined with the payload texts in order.
template <>
struct std::hash<tandril::WorktreeBranchOperation> {
    std::size_t operator()(const tandril::WorktreeBranchOperation& operation) const noexcept;
};

template <>
struct std::hash<tandril::WorktreeCreationRequest> {
    std::size_t operator()(const tandril::WorktreeCreationRequest& value) const noexcept;
};
