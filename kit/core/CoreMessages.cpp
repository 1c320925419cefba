/*
 * Wraps text lookups in typed functions, so callers pass named values and never handle keys or
 * placeholders. Each function's key must exist in the core string table, and its arguments must
 * follow the order of the placeholders there.
 */
#include "core/CoreMessages.h"

#include "core/Localized.h"

namespace tandril {

std::string CoreMessages::gitDivergenceCounts(std::int64_t ahead, std::int64_t behind)
{
    // With 3 and 1 the English text reads "3 ahead, 1 behind".
    return coreText("gitDivergenceCounts", {ahead, behind});
}

std::string CoreMessages::gitAheadCount(std::int64_t ahead)
{
    return coreText("gitAheadCount", {ahead});
}

std::string CoreMessages::gitBehindCount(std::int64_t behind)
{
    return coreText("gitBehindCount", {behind});
}

std::string CoreMessages::gitChangedCount(std::int64_t changed)
{
    return coreText("gitChangedCount", {changed});
}

std::string CoreMessages::workspaceSchemaInvalid(std::int64_t version)
{
    return coreText("workspaceSchemaInvalid", {version});
}

std::string CoreMessages::workspaceSchemaUnsupported(std::int64_t version, std::int64_t supported)
{
    // The version found in the data comes first, then the one this build supports.
    return coreText("workspaceSchemaUnsupported",
                    {version, supported});
}

std::string CoreMessages::workspaceImportFailed(const std::string& path, const std::string& reason)
{
    // The English text goes on with a new sentence right after the reason, so the reason should
    // bring its own closing punctuation.
    return coreText("workspaceImportFailed",
                    {path, reason});
}

std::string CoreMessages::workspaceDataInconsistent(const std::string& description)
{
    return coreText("workspaceDataInconsistent",
                    {description});
}

std::string CoreMessages::workspaceBackupFailed(const std::string& reason)
{
    return coreText("workspaceBackupFailed", {reason});
}

std::string CoreMessages::workspaceCommandRepositoryMissing(const Uuid& command, const Uuid& repository)
{
    // Identifiers are passed as text because their placeholders are %@, not the integer form.
    return coreText("workspaceCommandRepositoryMissing",
                    {command.toString(), repository.toString()});
}

std::string CoreMessages::workspaceCollapsedRepositoryMissing(const Uuid& repository)
{
    return coreText("workspaceCollapsedRepositoryMissing",
                    {repository.toString()});
}

} // namespace tandril
