/*
 * Supplies the compiled-in English texts that lookups by key fall back on. The keys have to match
 * those passed to coreText, as in the chat session and core message code, and a new entry belongs
 * at its sorted place. Placeholders are part of the contract with callers: %lld stands for an
 * integer and %@ for text, filled in the order the arguments are given, so changing their number,
 * kind or order means changing the calls as well.
 */
#include "core/Localized.h"

namespace tandril {
namespace {

// The core library's English texts, one per key, sorted by key. A text that counts something
// gives the form for a count of 1 first, then the form for every other count.
constexpr LocalizedEntry strings[] = {
    {"chatOpenCodexAction", "Open in Codex"},
    {"chatResumeClaudeAction", "Resume in Claude"},
    {"chatResumeCopilotAction", "Resume in Copilot"},
    {"chatRevealTranscriptAction", "Show in File Manager"},
    {"gitAheadCount", "%lld ahead"},
    {"gitBehindCount", "%lld behind"},
    {"gitChangedCount", "%lld changed"},
    {"gitCleanBadge", "Clean"},
    {"gitCleanSummary", "clean"},
    {"gitDivergenceCounts", "%lld ahead, %lld behind"},
    {"gitStatusUnavailable", "status unavailable"},
    {"gitUnknownBadge", "Unknown"},
    {"hostingMergeRequestsTitle", "Merge Requests"},
    {"hostingPullRequestsTitle", "Pull Requests"},
    {"toolApplicationKind", "Application"},
    {"toolExecutableKind", "Executable"},
    {"workspaceBackupFailed", "Could not preserve the migration backup: %@"},
    {"workspaceCollapsedRepositoryMissing", "collapsed repository %@ does not exist"},
    {"workspaceCommandIDsDuplicated", "duplicate repository command IDs"},
    {"workspaceCommandRepositoryMissing", "command %@ references missing repository %@"},
    {"workspaceDataInconsistent", "Tandril could not use workspace data because it is inconsistent: %@"},
    {"workspaceEnvironmentIDsDuplicated", "duplicate terminal environment variable IDs"},
    {"workspaceImportFailed", "Tandril could not import workspace data at %@: %@ The original file was not changed."},
    {"workspaceRepositoryIDsDuplicated", "duplicate repository IDs"},
    {"workspaceSchemaInvalid", "The workspace data uses invalid schema version %lld."},
    {"workspaceSchemaUnsupported", "The workspace data was written by a newer Tandril version (schema %lld); this build supports schema %lld."},
    {"workspaceToolIDsDuplicated", "duplicate tool IDs"},
    {"workspaceValueUnsupported", "Tandril found an unsupported value in %@.%@: %@"},
};

} // namespace

// The array has static storage duration, so its entries stay valid for the whole run of the
// program, however long a caller keeps the result.
LocalizedStrings coreStrings()
{
    return strings;
}

} // namespace tandril
