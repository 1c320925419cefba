#pragma once

// Anonymous usage signals: a name and a flat map of counts, buckets and fixed words. Never a
// path, a name of a repository, branch, tool or command, chat content or an account. Every
// signal passes the user's usage-data setting, read anew each time.

#include "app/shell/UsageClients.h"
#include "core/WorkspaceTool.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tandril::ActivationTelemetry {

enum class Signal {
    repositorySuggestionsShown,
    repositorySuggestionsAdded,
    worktreeCreated,
    toolSuggestionsShown,
    toolsAdded,
    toolLaunched,
    commandRun,
    chatResumed,
};

inline constexpr std::array<Signal, 8> allSignals{
    Signal::repositorySuggestionsShown, Signal::repositorySuggestionsAdded, Signal::worktreeCreated,
    Signal::toolSuggestionsShown,       Signal::toolsAdded,                 Signal::toolLaunched,
    Signal::commandRun,                 Signal::chatResumed,
};

// "Tandril.Activation." + the case name.
std::string rawValue(Signal signal);
std::optional<Signal> signalFromRawValue(const std::string& text);

// The import signal outside the enumeration.
inline constexpr const char* repositoryImportCompleted = "Tandril.RepositoryImport.completed";

// The client that receives the signals; none (or the null client) drops them.
void setClient(std::shared_ptr<AnalyticsClient> client);
void send(Signal signal, const UsagePayload& payload);
// Signals outside the enumeration, through the same gate; `floatValue` is the signal's numeric
// value (the import's duration in seconds).
void send(const std::string& name, const UsagePayload& payload, std::optional<double> floatValue = std::nullopt);

// What the payload builders read of a suggested tool and a suggested repository.
enum class ToolSuggestionCategory { editor, gitClient, terminal };
enum class SuggestionSource { claude, codex, copilot, developerFolder };
struct SuggestionFacts {
    std::int64_t worktreeCount = 0;
    std::int64_t chatCount = 0;
    std::set<SuggestionSource> sources;
};
enum class ToolsAddedOrigin { settings, suggestions };
enum class ImportOperationKind { existing, newRepository, unknown };

UsagePayload worktreeCreatedPayload(std::int64_t previousWorktreeCount);
UsagePayload toolSuggestionsShownPayload(const std::vector<ToolSuggestionCategory>& suggestions);
UsagePayload toolsAddedPayload(ToolsAddedOrigin origin, const std::vector<WorkspaceTool>& tools);
UsagePayload toolLaunchedPayload(const WorkspaceTool& tool, bool succeeded);
UsagePayload repositorySuggestionsShownPayload(const std::vector<SuggestionFacts>& suggestions);
UsagePayload repositorySuggestionsAddedPayload(const std::vector<SuggestionFacts>& added, std::int64_t offeredCount);
// The payload and the duration actually reported, in seconds.
std::pair<UsagePayload, double> repositoryImportPayload(ImportOperationKind kind, bool succeeded,
                                                         std::int64_t worktreeCount, double durationSeconds);

} // namespace tandril::ActivationTelemetry
