/*
 * Checks the value types that describe a plan of steps and its outcome: raw names and JSON,
 * equality, and hashing. A step carries an identifier, a payload that is either an executable with
 * arguments or a shell text, a working directory and a failure policy. A result pairs a step with
 * its status and two output texts, and a plan result lists such results in order. Equality covers
 * the whole content, so an equal identifier alone does not make two values equal.
 */
#include "core/ExecutionPlan.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tandril;

TEST(ExecutionPlan, RawValuesAndJson)
{
    EXPECT_EQ(ExecutionFailurePolicyFromRawValue("stop"), ExecutionFailurePolicy::stop);
    EXPECT_EQ(ExecutionFailurePolicyFromRawValue("continueAfterFailure"), ExecutionFailurePolicy::continueAfterFailure);
    // Raw names must match in full and in case: "continue" is only the start of a known name and
    // is refused.
    for (const char* bad : {"Stop", "continue", ""}) EXPECT_FALSE(ExecutionFailurePolicyFromRawValue(bad)) << bad;

    EXPECT_EQ(decodeJson<ExecutionOutputStream>(Json("standardError")), ExecutionOutputStream::standardError);
    EXPECT_EQ(toJson(ExecutionOutputStream::standardOutput), Json("standardOutput"));
    EXPECT_EQ(toJson(ExecutionFailurePolicy::continueAfterFailure), Json("continueAfterFailure"));
    EXPECT_EQ(decodeJson<ExecutionFailurePolicy>(Json("stop")), ExecutionFailurePolicy::stop);
    // An unknown name, a number and null are all decoding errors; none of them falls back to a
    // default stream.
    for (const Json& bad : {Json("stderr"), Json(1), Json(nullptr)}) {
        EXPECT_THROW(decodeJson<ExecutionOutputStream>(bad), JsonDecodingError) << bad.dump();
    }
}

TEST(ExecutionPlan, StatusEquality)
{
    struct Case {
        ExecutionStepStatus a, b;
        bool equal;
    };
    // Equality needs the same alternative and the same fields. A failure with 1 differs from one
    // with nullopt, and a failure holding 0 and 2.0 differs from a success holding 2.0 although
    // the duration agrees.
    const Case cases[] = {
        {ExecutionStepSucceeded{0.5}, ExecutionStepSucceeded{0.5}, true},
        {ExecutionStepSucceeded{0.5}, ExecutionStepSucceeded{0.25}, false},
        {ExecutionStepFailed{1, 2.0}, ExecutionStepFailed{std::nullopt, 2.0}, false},
        {ExecutionStepFailed{std::nullopt, 2.0}, ExecutionStepFailed{std::nullopt, 2.0}, true},
        {ExecutionStepFailed{0, 2.0}, ExecutionStepSucceeded{2.0}, false},
        {ExecutionStepPending{}, ExecutionStepPending{}, true},
        {ExecutionStepPending{}, ExecutionStepCancelled{}, false},
        {ExecutionStepRunning{}, ExecutionStepRunning{}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    }
}

TEST(ExecutionPlan, StepsAndResults)
{
    ExecutionStep step{Uuid::random(), "1. npm", ExecutionPayloadExecutable{"npm", {"install"}},
                       ExecutionWorkingDirectoryAbsolute{"/tmp/wt"}, ExecutionFailurePolicy::continueAfterFailure};
    // This copy and the ones below keep the identifier and change a single member, so each
    // inequality proves that this member takes part in the comparison.
    ExecutionStep stopping = step;
    stopping.failurePolicy = ExecutionFailurePolicy::stop;
    EXPECT_NE(step, stopping);

    ExecutionStep shell = step;
    shell.payload = ExecutionPayloadShell{"npm install"};
    EXPECT_NE(step, shell);
    ExecutionStep otherArguments = step;
    std::get<ExecutionPayloadExecutable>(otherArguments.payload).arguments.push_back("--force");
    EXPECT_NE(step, otherArguments);

    ExecutionStepResult pending{step, ExecutionStepPending{}, "", ""};
    ExecutionStepResult failed{step, ExecutionStepFailed{127, 0.1}, "", "not found"};
    // A result has no identifier of its own but passes on that of its step, so two results for one
    // step share it while differing as values.
    EXPECT_EQ(pending.id(), step.id);
    EXPECT_EQ(failed.id(), pending.id());
    EXPECT_NE(pending, failed);

    ExecutionPlan plan{Uuid::random(), {step, stopping}};
    ExecutionPlanResult result{plan.id, {pending, failed}};
    EXPECT_EQ(result, (ExecutionPlanResult{plan.id, {pending, failed}}));
    // The same two results in the other order make a different plan result.
    EXPECT_NE(result, (ExecutionPlanResult{plan.id, {failed, pending}}));

    ExecutionOutputEvent event{step.id, ExecutionOutputStream::standardError, "par"};
    EXPECT_NE(event, (ExecutionOutputEvent{step.id, ExecutionOutputStream::standardOutput, "par"}));
}

TEST(ExecutionPlan, EqualValuesHashAlike)
{
    const Uuid id = Uuid::random();
    ExecutionStep step{id, "1. make", ExecutionPayloadExecutable{"make", {"setup"}},
                       ExecutionWorkingDirectoryAbsolute{"/tmp/wt"}, ExecutionFailurePolicy::continueAfterFailure};
    ExecutionStep shell = step;
    shell.payload = ExecutionPayloadShell{"make setup"};
    // Both steps have the same identifier and differ only in payload. The repeated step collapses,
    // which leaves two.
    std::unordered_set<ExecutionStep> steps{step, step, shell};
    EXPECT_EQ(steps.size(), 2u);

    std::unordered_set<ExecutionStepStatus> statuses{
        ExecutionStepPending{},          ExecutionStepRunning{},          ExecutionStepSucceeded{0.5},
        ExecutionStepSucceeded{0.5},     ExecutionStepFailed{1, 0.5},     ExecutionStepFailed{std::nullopt, 0.5},
        ExecutionStepCancelled{},        ExecutionStepCancelled{}};
    // Eight statuses go in; the repeated success with 0.5 and the repeated cancellation drop out.
    // The two failures stay apart because one has no code.
    EXPECT_EQ(statuses.size(), 6u);

    ExecutionStepResult result{step, ExecutionStepFailed{2, 1.0}, "out", "err"};
    std::unordered_set<ExecutionPlanResult> results{ExecutionPlanResult{id, {result}}, ExecutionPlanResult{id, {result}},
                                                    ExecutionPlanResult{id, {}}};
    // The first two are equal down to the nested step; the third has the same identifier but an
    // empty list, so it counts separately.
    EXPECT_EQ(results.size(), 2u);
    // Two plans are built separately here, so the hash has to come from their content and not from
    // where they are stored.
    EXPECT_EQ(std::hash<ExecutionPlan>{}(ExecutionPlan{id, {step}}), std::hash<ExecutionPlan>{}(ExecutionPlan{id, {step}}));
    std::unordered_set<ExecutionOutputEvent> events{{id, ExecutionOutputStream::standardError, "x"},
                                                    {id, ExecutionOutputStream::standardError, "x"},
                                                    {id, ExecutionOutputStream::standardOutput, "x"}};
    EXPECT_EQ(events.size(), 2u);
}
