/*
 * Checks the launch widgets by showing them in real windows and driving them with clicks and wheel
 * events. The results dialog, the suggestion strip, the launch icon and the tool icons are each
 * built from plain data, then read back through object names, properties and accessors. Widgets
 * that depend on visibility or layout are shown and awaited before they are measured. Where a
 * widget must survive an update, a QPointer watches it, since that turns null once the object is
 * deleted.
 */
#include "app/launching/LaunchResultState.h"
#include "app/launching/LaunchResultsView.h"
#include "app/launching/ToolIcon.h"
#include "app/launching/ToolSuggestionsStrip.h"
#include "app/workspace/commands/ToolLaunchIcon.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

ToolSuggestion suggestion(const std::string& name, const std::string& id, ToolSuggestion::Category category)
{
    return {name, id, "/apps/" + id, category, std::nullopt};
}

TEST(LaunchResultsViewTest, ListsOneRowPerResultWithItsSymbolAndClosesOnDone)
{
    std::vector<ToolLaunchResult> results{{"Editor", ToolLaunchResult::Kind::failure, "Could not open <folder> & more"},
                                          {"Editor", ToolLaunchResult::Kind::success, ""}};
    // Twelve more rows make the list too long for the dialog and bring the total to 2 + 12 = 14.
    for (int i = 0; i < 12; ++i) results.emplace_back("Git", ToolLaunchResult::Kind::failure, "failed");
    LaunchResultsView view(results);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.size(), QSize(460, 260));
    auto rows = view.findChildren<QWidget*>(QStringLiteral("launchResultRow"));
    ASSERT_EQ(rows.size(), 14);
    EXPECT_EQ(rows[0]->property("symbol").toString(), "xmark.octagon.fill");
    EXPECT_EQ(rows[1]->property("symbol").toString(), "checkmark.circle.fill");
    auto* message = rows[0]->findChild<QLabel*>(QStringLiteral("message"));
    EXPECT_EQ(message->text(), "Could not open <folder> & more");
    // With QLabel's default format, text that looks like markup may be rendered as rich text, and
    // the "<folder>" part would vanish from the message.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("toolName"))->text(), "Editor");
    // The long list scrolls; Done stays visible below it.
    auto* done = view.findChild<QPushButton*>(QStringLiteral("doneButton"));
    EXPECT_TRUE(done->isVisible());
    EXPECT_TRUE(done->geometry().bottom() <= view.height());
    // The spy must be connected before the click, because it counts only signals emitted after it
    // was made.
    QSignalSpy finished(&view, &QDialog::finished);
    done->click();
    EXPECT_EQ(finished.count(), 1);
}

// The identifier takes part in equality, so showing the same results a second time counts as a
// change. Reusing first.id with equal results compares equal, which shows that the random
// identifier alone makes the difference.
TEST(LaunchResultsViewTest, EqualResultsInANewPresentationAreANewState)
{
    std::vector<ToolLaunchResult> results{{"Git", ToolLaunchResult::Kind::failure, "x"}};
    LaunchResultState first{Uuid::random(), results};
    LaunchResultState second{Uuid::random(), results};
    EXPECT_NE(first, second);
    EXPECT_EQ(first, (LaunchResultState{first.id, results}));
}

TEST(ToolSuggestionsStripTest, SelectsOnePerCategoryTogglesAndAddsInStripOrder)
{
    using Category = ToolSuggestion::Category;
    std::vector<ToolSuggestion> suggestions{suggestion("Zed", "zed.desktop", Category::editor),
                                            suggestion("Code", "code.desktop", Category::editor),
                                            suggestion("GitHub Desktop", "gh.desktop", Category::gitClient),
                                            suggestion("Terminal", "term.desktop", Category::terminal)};
    std::vector<std::vector<std::string>> added;
    // Each press of the add button appends one list of names, so the outer size counts presses and
    // the inner order is the order handed over.
    ToolSuggestionsStrip strip(suggestions, [&](const std::vector<ToolSuggestion>& chosen) {
        std::vector<std::string> names;
        for (const auto& s : chosen) names.push_back(s.name);
        added.push_back(names);
    });
    // By default the first suggestion of each category is selected: of the two editors only the
    // one listed first, plus the single Git client and terminal, which makes three.
    EXPECT_EQ(strip.selectedIDs(), (std::set<std::string>{"zed.desktop", "gh.desktop", "term.desktop"}));
    EXPECT_EQ(strip.addButton()->text(), "Add 3");
    ASSERT_EQ(strip.chips().size(), 4u);
    EXPECT_TRUE(strip.chips()[0]->isSelected());
    EXPECT_FALSE(strip.chips()[1]->isSelected());

    // Chips toggle independently. If choosing the second editor had dropped the first, the next
    // click would select the first again and the list below would differ.
    strip.chips()[1]->click();
    strip.chips()[0]->click();
    strip.addButton()->click();
    ASSERT_EQ(added.size(), 1u);
    // The second editor was selected last but comes first here, because the order follows the
    // strip and not the clicks.
    EXPECT_EQ(added[0], (std::vector<std::string>{"Code", "GitHub Desktop", "Terminal"}));
    EXPECT_EQ(strip.selectedIDs().size(), 3u); // not cleared after adding

    for (auto* chip : strip.chips()) {
        // A click toggles, so chips that are already off must be skipped or they would be switched
        // on.
        if (chip->isSelected()) chip->click();
    }
    EXPECT_FALSE(strip.addButton()->isEnabled());
    EXPECT_EQ(strip.addButton()->text(), "Add 0");

    // The same applications again keep the selection and the very chips (a render passes them
    // each time; a chip under the mouse must survive it); others reset it to the defaults.
    const QPointer<ToolSuggestionChip> first = strip.chips()[0];
    strip.setSuggestions(suggestions);
    // Objects released with deleteLater go only when this event is delivered. Forcing it here
    // makes the QPointer check meaningful, since a replaced chip would otherwise still be alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(strip.selectedIDs().empty());
    EXPECT_TRUE(first);
    // Removing the terminal makes the list different, so the emptied selection returns to the
    // defaults of the two categories left.
    suggestions.pop_back();
    strip.setSuggestions(suggestions);
    EXPECT_EQ(strip.selectedIDs(), (std::set<std::string>{"zed.desktop", "gh.desktop"}));
}

TEST(ToolSuggestionsStripTest, AVerticalWheelScrollsTheChipsUntilTheLastIsClearOfTheAddButton)
{
    using Category = ToolSuggestion::Category;
    std::vector<ToolSuggestion> suggestions{suggestion("Visual Studio Code", "code.desktop", Category::editor),
                                            suggestion("Zed", "zed.desktop", Category::editor),
                                            suggestion("Sublime Text", "sublime.desktop", Category::editor),
                                            suggestion("GitHub Desktop", "gh.desktop", Category::gitClient),
                                            suggestion("Terminal", "term.desktop", Category::terminal)};
    QWidget window;
    // The window owns the strip as its parent, so the test does not delete it.
    auto* strip = new ToolSuggestionsStrip(suggestions, [](const std::vector<ToolSuggestion>&) {}, &window);
    window.resize(360, 60);
    // No layout manages the strip, so its geometry is set by hand; 360 pixels is meant to be too
    // narrow for the five chips, which the width check below confirms.
    strip->setGeometry(0, 0, 360, strip->sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* scroll = strip->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QWidget* viewport = scroll->viewport();
    const QPointer<ToolSuggestionChip> last = strip->chips().back();
    // Where a chip is on screen: its part inside the viewport, in the strip's coordinates.
    auto shown = [&](QWidget* chip) {
        const QRect inViewport(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
        // A chip scrolled partly out of view gives a smaller rectangle than its own size, and one
        // wholly outside gives an empty one. Comparing sizes therefore tells whether a chip is
        // fully visible.
        const QRect visible = inViewport.intersected(viewport->rect());
        return QRect(viewport->mapTo(strip, visible.topLeft()), visible.size());
    };
    auto wheel = [&](int angle) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // Only the vertical angle is set, 120 being one notch of an ordinary wheel. The event goes
        // straight to the viewport, and its accepted flag afterwards tells whether the strip used
        // it.
        QWheelEvent event(at, viewport->mapToGlobal(at), {}, QPoint(0, angle), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        return event.isAccepted();
    };
    ASSERT_LT(shown(last).width(), last->width()) << "the strip is wide enough for every chip";

    // Downwards moves the row on towards its end, where the wheel is left to the page.
    int turns = 0;
    // Turns until the strip leaves an event unaccepted, which happens at the end of the row; the
    // cap of 100 keeps a strip that accepts every event from hanging the test.
    while (wheel(-120) && ++turns < 100) {
    }
    EXPECT_GT(turns, 0);
    EXPECT_EQ(shown(last).size(), last->size());
    EXPECT_LE(shown(last).right(), strip->addButton()->geometry().left());
    EXPECT_FALSE(shown(last).intersects(strip->addButton()->geometry()));
    // The count carries on from the first loop, so after 5 turns down, for example, the cap of 200
    // leaves 195 for the way back.
    while (wheel(120) && ++turns < 200) {
    }
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(shown(strip->chips().front()).size(), strip->chips().front()->size());
    EXPECT_TRUE(last);
}

TEST(ToolLaunchIconTest, ARunningLaunchShowsATurningSpinnerOnlyWhileItRuns)
{
    WorkspaceTool tool;
    tool.name = "Editor";
    QWidget window;
    auto* icon = new ToolLaunchIcon(tool, ToolLaunchSnapshot::Running{}, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* stack = icon->findChild<QStackedLayout*>();
    // The cast gives null when the page on top is not a label, which is how a progress bar there
    // would be noticed.
    auto* spinner = qobject_cast<QLabel*>(stack->currentWidget());
    ASSERT_TRUE(spinner) << "a running launch shows a bar, not a spinner";
    EXPECT_FALSE(spinner->pixmap().isNull());
    EXPECT_TRUE(icon->findChildren<QProgressBar*>().isEmpty());
    EXPECT_TRUE(icon->isSpinning());
    // The launch is still running here; being hidden is enough to stop the animation.
    window.hide();
    EXPECT_FALSE(icon->isSpinning());
    // Shown again first, so that the stopped spinner below comes from the new state and not from
    // the hidden window.
    window.show();
    icon->setInputs(tool, ToolLaunchSnapshot::Succeeded{"Opened Editor."});
    EXPECT_NE(stack->currentWidget(), spinner);
    EXPECT_FALSE(icon->isSpinning());
}

TEST(ToolIconTest, EmptyPathsShowTheStyleSymbolAndCornersScaleWithSize)
{
    WorkspaceTool tool;
    tool.launchStyle = WorkspaceTool::LaunchStyle::executable;
    EXPECT_EQ(toolIcon(tool).name(), "utilities-terminal");
    tool.launchStyle = WorkspaceTool::LaunchStyle::application;
    EXPECT_EQ(toolIcon(tool).name(), "application-x-executable");
    // A present but empty host path is the path, so the executable is not tried.
    tool.executablePath = "/usr/bin/true";
    tool.hostApplicationPath = "";
    EXPECT_EQ(toolIcon(tool).name(), "application-x-executable");
    // Paths that lead to no file still have to give a usable icon rather than a null one.
    EXPECT_FALSE(discoveryIcon({"x", "/no/such/file", "/no/such/file", std::nullopt, std::nullopt}).isNull());

    const QPixmap pixmap = roundedIconPixmap(toolIcon(tool), 100, 1.0);
    const QImage image = pixmap.toImage();
    EXPECT_EQ(image.size(), QSize(100, 100));
    // The corner arc is centred at (18, 18). The middle of this pixel lies 16.5 away on both axes,
    // about 23.3 in all, which is beyond 18 and so must be fully transparent.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0); // inside the 18-pixel corner radius
}

} // namespace
