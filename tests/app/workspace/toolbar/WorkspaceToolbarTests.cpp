/*
 * Shows a real toolbar, feeds it titles through update() and reads the result back from its
 * labels, icon and tool tip. The tests that look at pixels, visibility or widths first wait for
 * the window to be exposed, because those depend on a shown and laid out widget. The identifier
 * test needs only the object tree and never shows the toolbar.
 */
#include "app/ui/SymbolIcon.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// What a pointer resting on the title's first line shows.
QString hoverTip(WorkspaceToolbar& toolbar)
{
    QLabel* line = toolbar.titleLabel();
    const QPoint at = line->rect().center();
    QHelpEvent event(QEvent::ToolTip, at, line->mapToGlobal(at));
    // sendEvent delivers the event before it returns, so a tip raised by the label can be read on
    // the next line. With no tip visible the result is an empty string.
    QApplication::sendEvent(line, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

} // namespace

TEST(WorkspaceToolbar, TheTitleShowsItsSymbolAndNamesTheRepositoryOnHover)
{
    WorkspaceToolbar toolbar;
    toolbar.resize(900, 44);
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    const Repository repository(Uuid::random(), "tandril", "/src/tandril");
    const WorktreeSnapshot worktree("/src/tandril-feature", "feature", std::nullopt, {}, false);
    // Renders the expected icon with the size, colour and pixel ratio the comparison relies on; a
    // difference in any of the three would make the images unequal even for the right symbol.
    auto symbol = [&](const char* name) {
        return tintedSymbolPixmap(QString::fromLatin1(name), 14, toolbar.palette().color(QPalette::Highlight),
                                  toolbar.devicePixelRatioF())
            .toImage();
    };
    // If both names gave the same picture, the image comparisons below would pass for the wrong
    // symbol too.
    ASSERT_NE(symbol("folder"), symbol("point.3.connected.trianglepath.dotted")) << "the two can be told apart";

    struct Case {
        const char* name;
        WorkspaceToolbarTitle title;
        const char* symbol;
        QString tip;
    };
    // Only a selected worktree changes the symbol to the folder. Its tip is the repository's name,
    // not the branch "feature", which the title can show by itself.
    const std::vector<Case> cases = {
        {"nothing selected", {}, "point.3.connected.trianglepath.dotted", "Tandril"},
        {"a repository", {repository, std::nullopt}, "point.3.connected.trianglepath.dotted", "tandril"},
        {"a worktree", {repository, worktree}, "folder", "tandril"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases go through one toolbar in turn, so each update must also replace what the case
        // before it left behind.
        toolbar.update(WorkspaceToolbarContent{c.title});
        ASSERT_FALSE(toolbar.titleIcon()->pixmap().isNull());
        EXPECT_EQ(toolbar.titleIcon()->pixmap().toImage(), symbol(c.symbol));
        EXPECT_TRUE(toolbar.titleIcon()->isVisible());
        EXPECT_EQ(hoverTip(toolbar), c.tip);
    }
}

// Lines that do not fit are shortened with an ellipsis, never cut through a glyph: the branch
// keeps its beginning and its end, the subtitle its beginning. Each fits the room it has.
TEST(WorkspaceToolbar, LongLinesAreTruncatedNotClipped)
{
    WorkspaceToolbar toolbar;
    toolbar.resize(700, 44);
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    const std::string branch = "feature/a-very-long-branch-name-that-cannot-fit-into-the-toolbar-title-item-end";
    const Repository repository(Uuid::random(), "a-repository-with-a-rather-long-name-as-well", "/src/r");
    const WorktreeSnapshot worktree("/src/r-feature", branch, std::nullopt, {}, false);
    toolbar.update(WorkspaceToolbarContent{{repository, worktree}});
    // Lets pending layout work finish, since the widths measured below depend on it.
    QApplication::processEvents();

    // Measures the text the label holds now, which is the shortened one, against the room inside
    // its margins.
    auto fits = [](QLabel* label) {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    const QString title = toolbar.titleLabel()->text();
    // U+2026 is the ellipsis. Together with the next two checks it shows the cut lies in the
    // middle: "feature/" and "-end" both survive.
    EXPECT_TRUE(title.contains(QChar(0x2026))) << title.toStdString();
    EXPECT_TRUE(title.startsWith("feature/")) << title.toStdString();
    EXPECT_TRUE(title.endsWith("-end")) << title.toStdString();
    EXPECT_TRUE(fits(toolbar.titleLabel()));
    const QString subtitle = toolbar.subtitleLabel()->text();
    EXPECT_TRUE(subtitle.startsWith("a-repository")) << subtitle.toStdString();
    // The subtitle ends in the ellipsis, so here it is the end of the text that is given up.
    EXPECT_TRUE(subtitle.endsWith(QChar(0x2026))) << subtitle.toStdString();
    EXPECT_TRUE(fits(toolbar.subtitleLabel()));
    // The item still names the repository on hover, as a short title does.
    EXPECT_EQ(hoverTip(toolbar), QString::fromStdString(repository.name));

    // A short title shows whole again.
    toolbar.update(WorkspaceToolbarContent{{repository, WorktreeSnapshot("/src/r", "main", std::nullopt, {}, true)}});
    // Run on the toolbar that has just shortened a title, so nothing of the earlier cut may
    // remain.
    EXPECT_EQ(toolbar.titleLabel()->text(), "main");
}

// The buttons carry the toolbar's item identifiers.
TEST(WorkspaceToolbar, ButtonsCarryTheirIdentifiers)
{
    WorkspaceToolbar toolbar;
    EXPECT_EQ(toolbar.objectName(), "Tandril.Workspace");
    // findChild gives null when no child has that type and name, so comparing pointers checks the
    // name, the widget type and that the accessor returns this very button.
    EXPECT_EQ(toolbar.findChild<QToolButton*>("Tandril.Sidebar"), toolbar.sidebarButton());
    EXPECT_EQ(toolbar.findChild<QToolButton*>("Tandril.Refresh"), toolbar.refreshButton());
    EXPECT_EQ(toolbar.findChild<QToolButton*>("Tandril.Inspector"), toolbar.inspectorButton());
    EXPECT_EQ(toolbar.findChild<QWidget*>("Tandril.WorkspaceTitle"), toolbar.titleItem());
}
