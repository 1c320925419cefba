#include "app/workspace/worktrees/NewWorktreeProgressViews.h"

#include "../AppTestSupport.h"
#include "app/ui/NamedColors.h"

#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

ExecutionStepResult result(ExecutionStepStatus status)
{
    ExecutionStep step{Uuid::random(), "step", ExecutionPayloadExecutable{"true", {}},
                       ExecutionWorkingDirectoryAbsolute{"/tmp"}, ExecutionFailurePolicy::continueAfterFailure};
    return {step, std::move(status), "", ""};
}

QImage iconImage(QListWidgetItem* item)
{
    return item->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The mean colour of the icon's pixels that are (nearly) as opaque as `expected`.
QColor inkOf(const QImage& image, const QColor& expected)
{
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < expected.alpha() * 0.8) continue;
            red += pixel.red();
            green += pixel.green();
            blue += pixel.blue();
            ++count;
        }
    }
    if (count == 0) return {};
    return QColor(int(red / count), int(green / count), int(blue / count));
}

bool near(const QColor& a, const QColor& b)
{
    return a.isValid() && std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

} // namespace

TEST(NewWorktreeProgressViews, StepRowsTakeTheStatusColourAndOnlyARunningStepSpins)
{
    WorktreeCreationPreparation preparation;
    preparation.destinationDirectoryPath = "/tmp";
    NewWorktreeModel model({Uuid::random(), Repository(Uuid::random(), "r", std::string("/tmp/r")), preparation,
                            NewWorktreeInitialFocus::name},
                           ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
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
        const QColor ink = inkOf(iconImage(item), table[row].second);
        EXPECT_TRUE(near(ink, table[row].second)) << ink.name().toStdString();
    }

    // The running step's symbol turns while it runs and can be seen.
    EXPECT_TRUE(view.isSpinning());
    const QImage first = iconImage(view.stepList()->item(1));
    ASSERT_TRUE(pumpUntil([&] { return iconImage(view.stepList()->item(1)) != first; }));
    view.setReduceMotion(true);
    EXPECT_FALSE(view.isSpinning());
    view.setReduceMotion(false);
    EXPECT_TRUE(view.isSpinning());
    view.hide();
    EXPECT_FALSE(view.isSpinning());
    view.show();
    EXPECT_TRUE(view.isSpinning());
    results[1].status = ExecutionStepSucceeded{2};
    model.recordStepResults(results);
    EXPECT_FALSE(view.isSpinning());

    // The summary's header symbol is tinted too.
    NewWorktreeSummaryView summary(&model);
    model.cancelSetup();
    const auto header = NewWorktreeSummaryView::header(NewWorktreeModel::SetupOutcome::cancelled, true);
    EXPECT_EQ(header.color, SharedColors::secondaryText());
}
