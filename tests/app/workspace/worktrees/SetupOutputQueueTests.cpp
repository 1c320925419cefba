#include "app/workspace/worktrees/SetupOutputQueue.h"

#include "app/workspace/worktrees/NewWorktreeModel.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {

NewWorktreeModel makeModel()
{
    WorktreeCreationPreparation preparation;
    preparation.destinationDirectoryPath = "/tmp";
    return NewWorktreeModel({Uuid::random(), Repository(Uuid::random(), "r", std::string("/tmp/r")), preparation,
                             NewWorktreeInitialFocus::name},
                            ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
}

} // namespace

// However much a step writes while the main thread is away, the batch leaves the model with
// what every chunk delivered on its own would have left, in the order the steps wrote.
TEST(SetupOutputQueue, ABatchLeavesTheModelAsEveryChunkWouldAndStaysBounded)
{
    using Model = NewWorktreeModel;
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    std::vector<ExecutionOutputEvent> events;
    // Just past twice the kept bytes, so the last chunk is the one that makes the queue cut.
    std::size_t written = 0;
    for (int chunk = 0; written <= 2 * Model::streamedOutputByteLimit; ++chunk) {
        std::string text = "chunk " + std::to_string(chunk) + " ";
        // Characters of one, two and four bytes, so the cut has to land between characters.
        for (int i = 0; i < 300; ++i) text += i % 3 == 0 ? "é" : i % 3 == 1 ? "x" : "\xF0\x9F\x8C\xB3";
        const auto stream = chunk % 2 ? ExecutionOutputStream::standardError : ExecutionOutputStream::standardOutput;
        events.push_back({first, stream, text + "\n"});
        written += events.back().text.size();
    }
    events.push_back({second, ExecutionOutputStream::standardOutput, "second step\n"});
    events.push_back({first, ExecutionOutputStream::standardOutput, "first again\n"});

    Model direct = makeModel();
    for (const auto& event : events) direct.appendOutput(event);

    SetupOutputQueue queue(Model::streamedOutputByteLimit, &Model::boundedOutput);
    int wakes = 0;
    for (const auto& event : events) wakes += queue.push(event) ? 1 : 0;
    EXPECT_EQ(wakes, 1); // only the first piece of a batch wakes the main thread
    EXPECT_LE(queue.largestPendingBytes(), 2 * Model::streamedOutputByteLimit);
    const auto pieces = queue.take();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].stepID, first);
    EXPECT_EQ(pieces[1].stepID, second);
    EXPECT_EQ(pieces[2].stepID, first);
    EXPECT_TRUE(queue.take().empty());
    EXPECT_TRUE(queue.push(events.front())); // the next batch wakes it again

    Model batched = makeModel();
    for (const auto& piece : pieces) {
        batched.appendOutput({piece.stepID, ExecutionOutputStream::standardOutput, piece.text});
    }
    EXPECT_EQ(batched.streamedOutputByStepID(), direct.streamedOutputByStepID());
    EXPECT_EQ(batched.selectedStepID(), first);
    EXPECT_EQ(batched.selectedStepOutput(), direct.selectedStepOutput());
}
