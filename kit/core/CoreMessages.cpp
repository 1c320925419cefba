#include "core/CoreMessages.h"

#include "core/Localized.h"

namespace tandril {

std::string CoreMessages::gitDivergenceCounts(std::int64_t ahead, std::int64_t behind)
{
    return coreText("gitDivergenceCounts", "%lld ahead, %lld behind", {ahead, behind});
}

std::string CoreMessages::gitAheadCount(std::int64_t ahead)
{
    return coreText("gitAheadCount", "%lld ahead", {ahead});
}

std::string CoreMessages::gitBehindCount(std::int64_t behind)
{
    return coreText("gitBehindCount", "%lld behind", {behind});
}

std::string CoreMessages::gitChangedCount(std::int64_t changed)
{
    return coreText("gitChangedCount", "%lld changed", {changed});
}

std::string CoreMessages::workspaceSchemaInvalid(std::int64_t version)
{
    return coreText("workspaceSchemaInvalid", "The workspace data uses invalid schema version %lld.", {version});
}

std::string CoreMessages::workspaceSchemaUnsupported(std::int64_t version, std::int64_t supported)
{
    return coreText("workspaceSchemaUnsupported",
                    "The workspace data was written by a newer Tandril version (schema %lld); this build supports "
                    "schema %lld.",
                    {version, supported});
}

std::string CoreMessages::workspaceImportFailed(const std::string& path, const std::string& reason)
{
    return coreText("workspaceImportFailed",
                    "Tandril could not import workspace data at %@: %@ The original file was not changed.",
                    {path, reason});
}

std::string CoreMessages::workspaceDataInconsistent(const std::string& description)
{
    return coreText("workspaceDataInconsistent", "Tandril could not use workspace data because it is inconsistent: %@",
                    {description});
}

std::string CoreMessages::workspaceBackupFailed(const std::string& reason)
{
    return coreText("workspaceBackupFailed", "Could not preserve the migration backup: %@", {reason});
}

std::string CoreMessages::workspaceCommandRepositoryMissing(const Uuid& command, const Uuid& repository)
{
    return coreText("workspaceCommandRepositoryMissing", "command %@ references missing repository %@",
                    {command.toString(), repository.toString()});
}

std::string CoreMessages::workspaceCollapsedRepositoryMissing(const Uuid& repository)
{
    return coreText("workspaceCollapsedRepositoryMissing", "collapsed repository %@ does not exist",
                    {repository.toString()});
}

} // namespace tandril
