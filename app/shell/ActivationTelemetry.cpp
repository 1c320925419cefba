/*
 * Turns usage events into names and string payloads and passes them to one process-wide client. A
 * Signal becomes a prefixed name, and its send overload forwards to the string one, which checks
 * the usage-data setting before it looks up the client. The payload builders depend on their
 * arguments alone and touch neither setting nor client, so a caller builds a payload first and
 * sends it afterwards. The client pointer is shared state guarded by a mutex, and signals are
 * dropped until setClient has stored one.
 */
#include "app/shell/ActivationTelemetry.h"

#include "app/Application.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tandril::ActivationTelemetry {
namespace {

constexpr const char* prefix = "Tandril.Activation.";

// A new Signal needs a case here and an entry in allSignals; without the entry signalFromRawValue
// cannot find it. The empty string is reached only by a value that has no case.
const char* caseName(Signal signal)
{
    switch (signal) {
    case Signal::repositorySuggestionsShown: return "repositorySuggestionsShown";
    case Signal::repositorySuggestionsAdded: return "repositorySuggestionsAdded";
    case Signal::worktreeCreated: return "worktreeCreated";
    case Signal::toolSuggestionsShown: return "toolSuggestionsShown";
    case Signal::toolsAdded: return "toolsAdded";
    case Signal::toolLaunched: return "toolLaunched";
    case Signal::commandRun: return "commandRun";
    case Signal::chatResumed: return "chatResumed";
    }
    return "";
}

std::mutex& clientMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference is to the shared pointer itself, so hold clientMutex for as long as it is used.
std::shared_ptr<AnalyticsClient>& currentClient()
{
    static std::shared_ptr<AnalyticsClient> client;
    return client;
}

// Negative values are reported as zero: -3 gives "0", 7 gives "7".
std::string count(std::int64_t value)
{
    return std::to_string(std::max<std::int64_t>(value, 0));
}

std::string flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::string rawValue(Signal signal)
{
    return std::string(prefix) + caseName(signal);
}

// The match is exact and includes the prefix: "toolLaunched" alone gives nullopt, and so does
// repositoryImportCompleted, which is not in allSignals.
std::optional<Signal> signalFromRawValue(const std::string& text)
{
    for (Signal signal : allSignals) {
        if (rawValue(signal) == text) return signal;
    }
    return std::nullopt;
}

void setClient(std::shared_ptr<AnalyticsClient> client)
{
    std::lock_guard lock(clientMutex());
    currentClient() = std::move(client);
}

void send(const std::string& name, const UsagePayload& payload, std::optional<double> floatValue)
{
    // A signal refused here is dropped, not kept for a later change of the setting.
    if (!Application::allowsAnonymousUsageData()) return;
    std::shared_ptr<AnalyticsClient> client;
    {
        // The lock covers only the copy. The copy keeps the client alive if setClient replaces it
        // meanwhile, and calling the client unlocked lets it call send or setClient itself without
        // deadlock.
        std::lock_guard lock(clientMutex());
        client = currentClient();
    }
    if (client) client->signal(name, payload, floatValue);
}

void send(Signal signal, const UsagePayload& payload)
{
    send(rawValue(signal), payload);
}

UsagePayload worktreeCreatedPayload(std::int64_t previousWorktreeCount)
{
    // The count is the one before the creation: 0 or 1 gives "true", 2 gives "false".
    return {{"isFirstLinkedWorktree", flag(previousWorktreeCount < 2)},
            {"previousWorktreeCount", count(previousWorktreeCount)}};
}

UsagePayload toolSuggestionsShownPayload(const std::vector<ToolSuggestionCategory>& suggestions)
{
    // A category without suggestions is still reported, as "0", so the payload has the same keys
    // each time.
    auto inCategory = [&](ToolSuggestionCategory category) {
        return count(std::count(suggestions.begin(), suggestions.end(), category));
    };
    return {{"suggestionCount", count(static_cast<std::int64_t>(suggestions.size()))},
            {"category.editor", inCategory(ToolSuggestionCategory::editor)},
            {"category.gitClient", inCategory(ToolSuggestionCategory::gitClient)},
            {"category.terminal", inCategory(ToolSuggestionCategory::terminal)}};
}

UsagePayload toolsAddedPayload(ToolsAddedOrigin origin, const std::vector<WorkspaceTool>& tools)
{
    auto withStyle = [&](WorkspaceToolLaunchStyle style) {
        return count(std::count_if(tools.begin(), tools.end(), [style](const auto& tool) { return tool.launchStyle == style; }));
    };
    return {{"origin", origin == ToolsAddedOrigin::settings ? "settings" : "suggestions"},
            {"count", count(static_cast<std::int64_t>(tools.size()))},
            {"applicationCount", withStyle(WorkspaceToolLaunchStyle::application)},
            {"executableCount", withStyle(WorkspaceToolLaunchStyle::executable)}};
}

UsagePayload toolLaunchedPayload(const WorkspaceTool& tool, bool succeeded)
{
    return {{"launchStyle", tool.launchStyle == WorkspaceToolLaunchStyle::executable ? "executable" : "application"},
            {"result", succeeded ? "success" : "failure"},
            {"closesWindows", flag(tool.closeWindowsBeforeLaunch)}};
}

UsagePayload repositorySuggestionsShownPayload(const std::vector<SuggestionFacts>& suggestions)
{
    auto countIf = [&](auto predicate) {
        return count(std::count_if(suggestions.begin(), suggestions.end(), predicate));
    };
    // A suggestion with several sources counts under each, so these counts can add up to more than
    // suggestionCount: one found through both claude and codex adds 1 to both.
    auto withSource = [&](SuggestionSource source) {
        return countIf([source](const SuggestionFacts& s) { return s.sources.contains(source); });
    };
    return {{"suggestionCount", count(static_cast<std::int64_t>(suggestions.size()))},
            {"suggestionsWithChats", countIf([](const SuggestionFacts& s) { return s.chatCount > 0; })},
            {"suggestionsWithWorktrees", countIf([](const SuggestionFacts& s) { return s.worktreeCount > 1; })},
            {"source.claude", withSource(SuggestionSource::claude)},
            {"source.codex", withSource(SuggestionSource::codex)},
            {"source.copilot", withSource(SuggestionSource::copilot)},
            {"source.developerFolder", withSource(SuggestionSource::developerFolder)}};
}

// offeredCount comes from the caller and is not compared with the size of `added`.
UsagePayload repositorySuggestionsAddedPayload(const std::vector<SuggestionFacts>& added, std::int64_t offeredCount)
{
    auto countIf = [&](auto predicate) { return count(std::count_if(added.begin(), added.end(), predicate)); };
    return {{"addedCount", count(static_cast<std::int64_t>(added.size()))},
            {"suggestionCount", count(offeredCount)},
            {"addedWithChats", countIf([](const SuggestionFacts& s) { return s.chatCount > 0; })},
            {"addedWithWorktrees", countIf([](const SuggestionFacts& s) { return s.worktreeCount > 1; })}};
}

std::pair<UsagePayload, double> repositoryImportPayload(ImportOperationKind kind, bool succeeded,
                                                         std::int64_t worktreeCount, double durationSeconds)
{
    // Halves away from zero, as std::llround does.
    std::int64_t milliseconds = std::llround(durationSeconds * 1000.0);
    // The tests run in order on the rounded value: 0.9996 s becomes 1000 ms and falls in
    // "1s_to_3s", 2.9996 s becomes 3000 ms and falls in "3s_to_10s". A negative duration lands in
    // "under_1s", as zero does.
    const char* durationBucket = milliseconds < 1000    ? "under_1s"
                                 : milliseconds <= 2999 ? "1s_to_3s"
                                 : milliseconds < 10000 ? "3s_to_10s"
                                 : milliseconds < 30000 ? "10s_to_30s"
                                                        : "30s_or_more";
    // Upper bounds are inclusive: 5 is "2_to_5", 6 is "6_to_10". A negative count lands in
    // "0_to_1", in keeping with the "0" that count() reports.
    const char* countBucket = worktreeCount < 2     ? "0_to_1"
                              : worktreeCount <= 5  ? "2_to_5"
                              : worktreeCount <= 10 ? "6_to_10"
                              : worktreeCount <= 25 ? "11_to_25"
                                                    : "26_or_more";
    const char* operation = kind == ImportOperationKind::existing        ? "existing"
                            : kind == ImportOperationKind::newRepository ? "new"
                                                                         : "unknown";
    std::int64_t reported = std::max<std::int64_t>(milliseconds, 0);
    UsagePayload payload{{"durationBucket", durationBucket},
                         {"durationMilliseconds", std::to_string(reported)},
                         {"operationKind", operation},
                         {"result", succeeded ? "success" : "failure"},
                         {"worktreeCount", count(worktreeCount)},
                         {"worktreeCountBucket", countBucket}};
    // Derived from the reported milliseconds, not from durationSeconds, so both numbers agree:
    // 1.23456 s gives "1235" and 1.235.
    return {payload, static_cast<double>(reported) / 1000.0};
}

} // namespace tandril::ActivationTelemetry
