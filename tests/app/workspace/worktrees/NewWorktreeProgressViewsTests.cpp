/*
 * Checks what a user sees while a worktree is being set up: row colours, the turning symbol, the
 * console's text and what is copied from it. No setup is run; the tests hand step results and
 * output to a NewWorktreeModel, and a view built on a pointer to that model has to follow. The
 * model is declared before its view, so it outlives it. Most checks read the widgets straight
 * after the model call, so an update that waited for the event loop would fail them. Events are
 * pumped only for window exposure and for the animation.
 */
#include "app/workspace/worktrees/NewWorktreeProgressViews.h"

#include "../AppTestSupport.h"
#include "app/ui/NamedColors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// Every call draws a new random id, so two results are two different steps even with the same
// name. To update a step, change the status in the stored result and record it again, rather than
// calling this twice.
ExecutionStepResult result(ExecutionStepStatus status)
{
    ExecutionStep step{Uuid::random(), "step", ExecutionPayloadExecutable{"true", {}},
                       ExecutionWorkingDirectoryAbsolute{"/tmp"}, ExecutionFailurePolicy::continueAfterFailure};
    return {step, std::move(status), "", ""};
}

// Converting to one fixed format lets two grabs be compared with != by their pixels, and gives the
// ink check a known layout.
QImage iconImage(QListWidgetItem* item)
{
    return item->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}


NewWorktreeDestination someDestination()
{
    WorktreeCreationPreparation preparation;
    preparation.destinationDirectoryPath = "/tmp";
    return {Uuid::random(), Repository(Uuid::random(), "r", std::string("/tmp/r")), preparation,
            NewWorktreeInitialFocus::name};
}

ExecutionPlanRunner idleRunner()
{
    return ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; });
}

} // namespace

TEST(NewWorktreeProgressViews, StepRowsTakeTheStatusColourAndOnlyARunningStepSpins)
{
    NewWorktreeModel model(someDestination(), idleRunner());
    // The order matters: row numbers index this table, and the code below takes row 1 to be the
    // running step.
    const std::vector<std::pair<ExecutionStepStatus, QColor>> table{
        {ExecutionStepPending{}, SharedColors::secondaryText()},
        {ExecutionStepRunning{}, SharedColors::accent()},
        {ExecutionStepSucceeded{1}, SharedColors::success()},
        {ExecutionStepFailed{1, 1}, SharedColors::failure()},
        {ExecutionStepCancelled{}, SharedColors::secondaryText()},
    };
    std::vector<ExecutionStepResult> results;
    for (const auto& [status, colour] : table) results.push_back(result(status));
    model.recordStepResults(results);

    NewWorktreeRunningView view(&model);
    // Set explicitly so that the spin checks start from a known state.
    view.setReduceMotion(false);
    view.resize(620, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.stepList()->count(), 5);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        auto* item = view.stepList()->item(row);
        EXPECT_EQ(item->foreground().color(), table[row].second);
        // The symbol is drawn in the row's colour (a pending step is no red dot).
        const QColor ink = tandril::testing::inkOf(iconImage(item), int(table[row].second.alpha() * 0.8));
        // The ink threshold is 80% of the expected colour's own alpha: 204 for an opaque colour
        // (255 * 0.8), and lower for a translucent one, whose pixels never reach 204.
        EXPECT_TRUE(tandril::testing::isNearColor(ink, table[row].second)) << ink.name().toStdString();
    }

    // The running step's symbol turns while it runs and can be seen.
    EXPECT_TRUE(view.isSpinning());
    const QImage first = iconImage(view.stepList()->item(1));
    // Grabs a new picture on each try until one differs from the first; the symbol can only turn
    // while events are processed.
    ASSERT_TRUE(pumpUntil([&] { return iconImage(view.stepList()->item(1)) != first; }));
    // From here one condition is changed at a time. Spinning needs motion to be allowed, the view
    // to be shown and a step to be running, and it has to resume when the missing condition
    // returns.
    view.setReduceMotion(true);
    EXPECT_FALSE(view.isSpinning());
    view.setReduceMotion(false);
    EXPECT_TRUE(view.isSpinning());
    view.hide();
    EXPECT_FALSE(view.isSpinning());
    view.show();
    EXPECT_TRUE(view.isSpinning());
    // The result keeps its id, so this is the same step finishing. It was the only running one,
    // which leaves nothing to spin.
    results[1].status = ExecutionStepSucceeded{2};
    model.recordStepResults(results);
    EXPECT_FALSE(view.isSpinning());

    // The summary's header symbol is tinted too.
    NewWorktreeSummaryView summary(&model);
    model.cancelSetup();
    const auto header = NewWorktreeSummaryView::header(NewWorktreeModel::SetupOutcome::cancelled, true);
    EXPECT_EQ(header.color, SharedColors::secondaryText());
}

TEST(NewWorktreeProgressViews, TheConsoleAppendsStreamedOutputUpToItsCap)
{
    NewWorktreeModel model(someDestination(), idleRunner());
    std::vector<ExecutionStepResult> results{result(ExecutionStepRunning{}), result(ExecutionStepPending{})};
    model.recordStepResults(results);
    NewWorktreeRunningView view(&model);
    view.resize(620, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QPlainTextEdit* console = view.console();
    const Uuid first = results[0].id();
    // Output goes in through the model, tagged with a step's id, and never straight into the
    // console.
    auto write = [&](const Uuid& step, const std::string& text) {
        model.appendOutput({step, ExecutionOutputStream::standardOutput, text});
    };

    write(first, "first line\n");
    EXPECT_EQ(console->toPlainText(), QStringLiteral("first line\n"));
    // The user selects a word; what streams in after it is appended and leaves the selection.
    QTextCursor word(console->document());
    // Position 2 lies inside "first", so the double click lands on that word and selects it whole.
    // The cursor rectangle is in viewport coordinates, which is why the viewport gets the click.
    word.setPosition(2);
    QTest::mouseDClick(console->viewport(), Qt::LeftButton, {}, console->cursorRect(word).center());
    ASSERT_EQ(console->textCursor().selectedText(), QStringLiteral("first"));
    write(first, "second line\n");
    EXPECT_EQ(console->toPlainText(), QStringLiteral("first line\nsecond line\n"));
    EXPECT_EQ(console->textCursor().selectedText(), QStringLiteral("first"));

    // Past the cap the oldest text goes: the console keeps the model's tail, ending with the newest.
    const int cap = static_cast<int>(NewWorktreeModel::streamedOutputLimit);
    // Each line is 99 letters and a line feed, so count lines make exactly count * 100 characters.
    auto lines = [](char letter, int count) {
        std::string text;
        for (int line = 0; line < count; ++line) text += std::string(99, letter) + "\n";
        return text;
    };
    // Eight pieces of 100 lines make 80,000 characters, lettered a to h so that the surviving tail
    // can be recognised. With "end\n" and the two earlier lines this has to exceed the cap, or the
    // exact length check below fails; a much larger cap needs more pieces.
    for (int piece = 0; piece < 8; ++piece) write(first, lines(static_cast<char>('a' + piece), 100));
    write(first, "end\n");
    // Qt counts the final block's separator as a character, hence the minus one.
    EXPECT_EQ(console->document()->characterCount() - 1, cap);
    EXPECT_TRUE(console->toPlainText().endsWith(QStringLiteral("hhhh\nend\n")));
    EXPECT_EQ(console->toPlainText().toStdString(), model.selectedStepOutput());
    // One piece larger than the console replaces it.
    write(first, lines('z', cap / 100 + 1) + "!");
    // The division rounds down, so one line more always passes the cap: a cap of 1,050 would give
    // 11 lines, or 1,100 characters, plus the "!".
    EXPECT_EQ(console->toPlainText().toStdString(), model.selectedStepOutput());

    // Another step's output moves the console there; choosing the first step brings its text back.
    write(results[1].id(), "other");
    EXPECT_EQ(console->toPlainText(), QStringLiteral("other"));
    model.setSelectedStepID(first);
    EXPECT_EQ(console->toPlainText().toStdString(), model.selectedStepOutput());
}

TEST(NewWorktreeProgressViews, TheCreatedLineShowsAGreenCheckSymbol)
{
    NewWorktreeModel model(someDestination(), idleRunner());
    NewWorktreeRunningView view(&model);
    view.resize(620, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool symbol = false;
    for (auto* label : view.findChildren<QLabel*>()) {
        // U+2714 is a check mark character; the check has to be a picture, not text in a label.
        EXPECT_FALSE(label->text().contains(QChar(0x2714))) << label->text().toStdString();
        if (!label->pixmap().isNull()) {
            const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            symbol = symbol || tandril::testing::isNearColor(tandril::testing::inkOf(image, int(SharedColors::success().alpha() * 0.8)), SharedColors::success());
        }
    }
    // One matching label is enough. Step rows cannot supply it, since they are list items and no
    // steps were recorded.
    EXPECT_TRUE(symbol);
}

// However long a line without a line feed grows, the console never lays out more than a
// bounded run of it at once, and what it holds, shows and copies is still the model's text.
TEST(NewWorktreeProgressViews, ALongLineIsLaidOutInBoundedPiecesAndCopiedWhole)
{
    NewWorktreeModel model(someDestination(), idleRunner());
    std::vector<ExecutionStepResult> results{result(ExecutionStepRunning{})};
    model.recordStepResults(results);
    NewWorktreeRunningView view(&model);
    view.resize(620, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QPlainTextEdit* console = view.console();
    const Uuid step = results[0].id();
    // A block's length includes its separator, so one is taken off to compare text alone with the
    // bound.
    auto longestBlock = [console] {
        int longest = 0;
        for (QTextBlock block = console->document()->begin(); block.isValid(); block = block.next()) {
            longest = std::max(longest, block.length() - 1);
        }
        return longest;
    };
    constexpr int bound = SetupConsole::longestLaidOutRun;
    // Copies as a user does, with key presses and the clipboard. The document's own text would not
    // do here: Qt puts a line feed between blocks, including those that split one long line, and
    // the copy must not contain these.
    auto copied = [console] {
        console->setFocus();
        QTest::keySequence(console, QKeySequence::SelectAll);
        QTest::keySequence(console, QKeySequence::Copy);
        return QGuiApplication::clipboard()->text();
    };
    // Short lines, then a line that grows chunk by chunk past the cap, then one piece larger
    // than the console, then short lines again.
    std::vector<std::string> pieces{"npm install\nadded 12 packages\n"};
    // 90,000 characters without a line feed. The letter changes with each piece and starts again
    // at a after 26, so text lost or moved at a seam shows up in the final comparison.
    for (int i = 0; i < 90; ++i) pieces.push_back(std::string(1000, static_cast<char>('a' + i % 26)));
    pieces.push_back(std::string(70000, 'z'));
    // The accented letter takes two bytes in the model's UTF-8 string but one character in the
    // console, so counting one as the other would show. It also continues the run of z, as no line
    // feed comes before it.
    pieces.push_back("\u00e9" + std::string(5000, 'y') + "\ndone\n");
    // The bound is checked after each piece, because a block that was too long for a moment could
    // be trimmed away by later output.
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        model.appendOutput({step, ExecutionOutputStream::standardOutput, pieces[index]});
        ASSERT_LE(longestBlock(), bound) << "after piece " << index;
    }
    const QString expected = QString::fromStdString(model.selectedStepOutput());
    EXPECT_TRUE(expected.endsWith(QStringLiteral("yyy\ndone\n")));
    EXPECT_EQ(copied(), expected);
}
