/*
 * Pairs each suggestion source with the raw string that stands for it, spelled exactly like its
 * enumerator in the header.
 */
#include "services/suggestions/RepositorySuggestion.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(RepositorySuggestionSource, {RepositorySuggestionSource::claude, "claude"},
                        {RepositorySuggestionSource::codex, "codex"}, {RepositorySuggestionSource::copilot, "copilot"},
                        {RepositorySuggestionSource::developerFolder, "developerFolder"})

} // namespace tandril
