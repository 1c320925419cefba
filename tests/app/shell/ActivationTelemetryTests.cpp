/*
 * Checks usage signals at two levels. The fixture tests send signals through an installed
 * recording client and compare everything it received, with the usage-data setting on and off. The
 * plain tests call the naming and payload functions directly, which turn counts, durations and
 * kinds into maps of strings and need no client. The installed client is state shared by all
 * senders, so the fixture sets it before each of its tests and clears it afterwards.
 */
#include "app/shell/ActivationTelemetry.h"
#include "app/shell/ShellTestSupport.h"

using namespace tandril;
namespace telemetry = tandril::ActivationTelemetry;

namespace {

struct TelemetryFixture : tandril::testing::ShellFixture {
    std::shared_ptr<RecordingAnalyticsClient> client = std::make_shared<RecordingAnalyticsClient>();
    // The member initializer has already run here, so the client exists when it is installed.
    TelemetryFixture() { telemetry::setClient(client); }
    // Clearing it keeps later tests from sending into this test's recorder.
    ~TelemetryFixture() override { telemetry::setClient(nullptr); }
};

WorkspaceTool tool(WorkspaceToolLaunchStyle style, bool closesWindows = false)
{
    WorkspaceTool made;
    made.launchStyle = style;
    made.closeWindowsBeforeLaunch = closesWindows;
    return made;
}

} // namespace

TEST_F(TelemetryFixture, TheUsageDataSettingGatesEverySignal)
{
    telemetry::send(telemetry::Signal::commandRun, {{"kind", "command"}});
    // The setting takes effect from the next send. The two signals sent while it is false are
    // dropped, not queued: after it is switched on again only the new failure arrives.
    defaults()->setValue(QStringLiteral("TandrilAllowsAnonymousUsageData"), false);
    telemetry::send(telemetry::Signal::commandRun, {{"kind", "task.just"}});
    telemetry::send(telemetry::repositoryImportCompleted, {{"result", "success"}});
    defaults()->setValue(QStringLiteral("TandrilAllowsAnonymousUsageData"), true);
    telemetry::send(telemetry::repositoryImportCompleted, {{"result", "failure"}});
    // Enum signals are recorded under the Tandril.Activation prefix, while the import signal has a
    // full name of its own.
    EXPECT_EQ(client->records(),
              (std::vector<RecordingAnalyticsClient::Record>{
                  {"Tandril.Activation.commandRun", {{"kind", "command"}}},
                  {"Tandril.RepositoryImport.completed", {{"result", "failure"}}}}));
}

TEST_F(TelemetryFixture, ASignalsValueReachesTheClient)
{
    telemetry::send(telemetry::repositoryImportCompleted, {{"result", "success"}}, 2.5);
    telemetry::send(telemetry::Signal::commandRun, {{"kind", "command"}});
    // The second record spells out nullopt: a signal sent without a value has none, rather than
    // zero or the 2.5 sent before it.
    EXPECT_EQ(client->records(),
              (std::vector<RecordingAnalyticsClient::Record>{
                  {"Tandril.RepositoryImport.completed", {{"result", "success"}}, 2.5},
                  {"Tandril.Activation.commandRun", {{"kind", "command"}}, std::nullopt}}));
}

TEST(ActivationTelemetry, SignalNamesRoundTrip)
{
    for (auto signal : telemetry::allSignals) EXPECT_EQ(telemetry::signalFromRawValue(telemetry::rawValue(signal)), signal);
    EXPECT_EQ(telemetry::signalFromRawValue("Tandril.Activation.commandRun"), telemetry::Signal::commandRun);
    EXPECT_EQ(telemetry::signalFromRawValue("Tandril.Activation.somethingElse"), std::nullopt);
    // The bare case name is not enough; only the full prefixed name is recognized.
    EXPECT_EQ(telemetry::signalFromRawValue("commandRun"), std::nullopt);
}

TEST(ActivationTelemetry, RepositoryImportBuckets)
{
    // `seconds` and `worktrees` go in. The texts are the expected payload entries, and `reported`
    // is the duration in seconds returned beside the payload.
    struct Case {
        double seconds;
        std::int64_t worktrees;
        const char* milliseconds;
        const char* durationBucket;
        const char* countBucket;
        double reported;
    };
    // Seconds are rounded to whole milliseconds before the bucket is chosen: 2.9995 becomes 3000
    // and lands in 3s_to_10s, while 2.999 stays at 2999 in 1s_to_3s. A lower bound belongs to its
    // own bucket, as 1000 and 30000 show. The counts 5 and 6, and 10 and 11, lie on either side of
    // a limit. Negative input is raised to 0.
    for (const Case& c : std::vector<Case>{
             {2.9995, 1, "3000", "3s_to_10s", "0_to_1", 3.0},
             {0.9994, 5, "999", "under_1s", "2_to_5", 0.999},
             {1.0, 6, "1000", "1s_to_3s", "6_to_10", 1.0},
             {2.999, 10, "2999", "1s_to_3s", "6_to_10", 2.999},
             {9.9999, 11, "10000", "10s_to_30s", "11_to_25", 10.0},
             {30.0, 26, "30000", "30s_or_more", "26_or_more", 30.0},
             {-2.0, -3, "0", "under_1s", "0_to_1", 0.0},
         }) {
        SCOPED_TRACE(c.seconds);
        auto [payload, reported] =
            telemetry::repositoryImportPayload(telemetry::ImportOperationKind::newRepository, true, c.worktrees, c.seconds);
        EXPECT_EQ(payload.at("durationMilliseconds"), c.milliseconds);
        EXPECT_EQ(payload.at("durationBucket"), c.durationBucket);
        EXPECT_EQ(payload.at("worktreeCountBucket"), c.countBucket);
        EXPECT_EQ(payload.at("worktreeCount"), std::to_string(std::max<std::int64_t>(c.worktrees, 0)));
        EXPECT_EQ(payload.at("operationKind"), "new");
        EXPECT_EQ(payload.at("result"), "success");
        // The returned number is the rounded one, so it agrees with the payload: 0.9994 comes back
        // as 0.999.
        EXPECT_DOUBLE_EQ(reported, c.reported);
        // Six keys are checked above, so an additional one fails here.
        EXPECT_EQ(payload.size(), 6u);
    }
}

TEST(ActivationTelemetry, PayloadsCarryCountsAndFixedWordsOnly)
{
    // A previous count of 1 still makes this the first linked worktree; 2 does not.
    EXPECT_EQ(telemetry::worktreeCreatedPayload(1),
              (UsagePayload{{"isFirstLinkedWorktree", "true"}, {"previousWorktreeCount", "1"}}));
    EXPECT_EQ(telemetry::worktreeCreatedPayload(2),
              (UsagePayload{{"isFirstLinkedWorktree", "false"}, {"previousWorktreeCount", "2"}}));
    EXPECT_EQ(telemetry::worktreeCreatedPayload(-1).at("previousWorktreeCount"), "0");

    using Category = telemetry::ToolSuggestionCategory;
    // Repeated categories are counted each time, and a category without suggestions is still
    // written, as 0.
    EXPECT_EQ(telemetry::toolSuggestionsShownPayload({Category::editor, Category::terminal, Category::editor}),
              (UsagePayload{{"suggestionCount", "3"},
                            {"category.editor", "2"},
                            {"category.gitClient", "0"},
                            {"category.terminal", "1"}}));

    EXPECT_EQ(telemetry::toolsAddedPayload(telemetry::ToolsAddedOrigin::suggestions,
                                           {tool(WorkspaceToolLaunchStyle::application),
                                            tool(WorkspaceToolLaunchStyle::executable),
                                            tool(WorkspaceToolLaunchStyle::application)}),
              (UsagePayload{{"origin", "suggestions"}, {"count", "3"}, {"applicationCount", "2"}, {"executableCount", "1"}}));
    // The second argument is the outcome of the launch, and closesWindows comes from the tool
    // itself.
    EXPECT_EQ(telemetry::toolLaunchedPayload(tool(WorkspaceToolLaunchStyle::executable, true), false),
              (UsagePayload{{"launchStyle", "executable"}, {"result", "failure"}, {"closesWindows", "true"}}));

    using Source = telemetry::SuggestionSource;
    std::vector<telemetry::SuggestionFacts> suggestions{
        {1, 0, {Source::claude}},
        {2, 4, {Source::claude, Source::developerFolder}},
        {3, 1, {Source::codex}},
    };
    // In the rows above the first number counts only from 2 and the second from 1, so 1, 2, 3 and
    // 0, 4, 1 both give 2. A suggestion with two sources is counted under each, which is why the
    // source counts add up to 4 for three suggestions.
    EXPECT_EQ(telemetry::repositorySuggestionsShownPayload(suggestions),
              (UsagePayload{{"suggestionCount", "3"},
                            {"suggestionsWithChats", "2"},
                            {"suggestionsWithWorktrees", "2"},
                            {"source.claude", "2"},
                            {"source.codex", "1"},
                            {"source.copilot", "0"},
                            {"source.developerFolder", "1"}}));
    // The number of suggestions offered is passed separately, since the list holds only the two
    // that were added.
    EXPECT_EQ(telemetry::repositorySuggestionsAddedPayload({suggestions[0], suggestions[1]}, 3),
              (UsagePayload{{"addedCount", "2"}, {"suggestionCount", "3"}, {"addedWithChats", "1"}, {"addedWithWorktrees", "1"}}));
}
