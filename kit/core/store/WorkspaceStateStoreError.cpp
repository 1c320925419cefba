/*
 * Turns each failure of the state store into its localized sentence once, at construction, so that
 * what() only returns a pointer to stored text. The static factories move their arguments into one
 * alternative of the variant and go through the same constructor, which calls describe(). The text
 * functions at the end supply wording for invalidWorkspaceState, which carries a finished message
 * instead of raw values.
 */
#include "core/store/WorkspaceStateStoreError.h"

#include "core/CoreMessages.h"
#include "core/Localized.h"

namespace tandril {
namespace {

std::string describe(const WorkspaceStateStoreError::Case& errorCase)
{
    if (const auto* unreadable = std::get_if<WorkspaceStateStoreError::UnreadableLegacyStore>(&errorCase)) {
        return CoreMessages::workspaceImportFailed(unreadable->legacyFilePath, unreadable->underlyingDescription);
    }
    if (const auto* invalid = std::get_if<WorkspaceStateStoreError::InvalidWorkspaceState>(&errorCase)) {
        return CoreMessages::workspaceDataInconsistent(invalid->message);
    }
    // Only one alternative is left here. A new alternative in Case needs its own branch above, or
    // this std::get throws std::bad_variant_access while the error is being built.
    const auto& value = std::get<WorkspaceStateStoreError::InvalidDatabaseValue>(errorCase);
    return coreText("workspaceValueUnsupported",
                    {value.table, value.column, value.value});
}

} // namespace

WorkspaceStateStoreError::WorkspaceStateStoreError(Case errorCase)
    : case_(std::move(errorCase))
    , message_(describe(case_))
{
}

WorkspaceStateStoreError WorkspaceStateStoreError::unreadableLegacyStore(std::string legacyFilePath,
                                                                         std::string underlyingDescription)
{
    return WorkspaceStateStoreError(UnreadableLegacyStore{std::move(legacyFilePath), std::move(underlyingDescription)});
}

WorkspaceStateStoreError WorkspaceStateStoreError::invalidWorkspaceState(std::string message)
{
    return WorkspaceStateStoreError(InvalidWorkspaceState{std::move(message)});
}

WorkspaceStateStoreError WorkspaceStateStoreError::invalidDatabaseValue(std::string table, std::string column,
                                                                        std::string value)
{
    return WorkspaceStateStoreError(InvalidDatabaseValue{std::move(table), std::move(column), std::move(value)});
}

std::string WorkspaceStateStoreError::repositoryIDsDuplicatedText()
{
    return coreText("workspaceRepositoryIDsDuplicated");
}

std::string WorkspaceStateStoreError::commandIDsDuplicatedText()
{
    return coreText("workspaceCommandIDsDuplicated");
}

std::string WorkspaceStateStoreError::toolIDsDuplicatedText()
{
    return coreText("workspaceToolIDsDuplicated");
}

std::string WorkspaceStateStoreError::environmentIDsDuplicatedText()
{
    return coreText("workspaceEnvironmentIDsDuplicated");
}

} // namespace tandril
