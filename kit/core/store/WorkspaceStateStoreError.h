#pragma once

#include <exception>
#include <string>
#include <variant>

namespace tandril {

// The failures of the workspace state store, each with its localized message.
class WorkspaceStateStoreError : public std::exception {
public:
    // The legacy state file could not be read, decoded or backed up; it was left unchanged.
    struct UnreadableLegacyStore {
        std::string legacyFilePath;
        std::string underlyingDescription;
        bool operator==(const UnreadableLegacyStore&) const = default;
    };
    // Duplicate or dangling identifiers; `message` is already localized.
    struct InvalidWorkspaceState {
        std::string message;
        bool operator==(const InvalidWorkspaceState&) const = default;
    };
    // A stored enumeration text that names no case.
    struct InvalidDatabaseValue {
        std::string table;
        std::string column;
        std::string value;
        bool operator==(const InvalidDatabaseValue&) const = default;
    };
    using Case = std::variant<UnreadableLegacyStore, InvalidWorkspaceState, InvalidDatabaseValue>;

    explicit WorkspaceStateStoreError(Case errorCase);

    static WorkspaceStateStoreError unreadableLegacyStore(std::string legacyFilePath, std::string underlyingDescription);
    static WorkspaceStateStoreError invalidWorkspaceState(std::string message);
    static WorkspaceStateStoreError invalidDatabaseValue(std::string table, std::string column, std::string value);

    const Case& errorCase() const { return case_; }
    // The localized description.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const WorkspaceStateStoreError& other) const { return case_ == other.case_; }

    // The texts carried by invalidWorkspaceState.
    static std::string repositoryIDsDuplicatedText();
    static std::string commandIDsDuplicatedText();
    static std::string toolIDsDuplicatedText();
    static std::string environmentIDsDuplicatedText();

private:
    Case case_;
    std::string message_;
};

} // namespace tandril
