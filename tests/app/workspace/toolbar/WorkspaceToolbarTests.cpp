#include "app/ui/SymbolIcon.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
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
    auto symbol = [&](const char* name) {
        return tintedSymbolPixmap(QString::fromLatin1(name), 14, toolbar.palette().color(QPalette::Highlight),
                                  toolbar.devicePixelRatioF())
            .toImage();
    };
    ASSERT_NE(symbol("folder"), symbol("point.3.connected.trianglepath.dotted")) << "the two can be told apart";

    struct Case {
        const char* name;
        WorkspaceToolbarTitle title;
        const char* symbol;
        QString tip;
    };
    const std::vector<Case> cases = {
        {"nothing selected", {}, "point.3.connected.trianglepath.dotted", "Tandril"},
        {"a repository", {repository, std::nullopt}, "point.3.connected.trianglepath.dotted", "tandril"},
        {"a worktree", {repository, worktree}, "folder", "tandril"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolbar.update(WorkspaceToolbarContent{c.title});
        ASSERT_FALSE(toolbar.titleIcon()->pixmap().isNull());
        EXPECT_EQ(toolbar.titleIcon()->pixmap().toImage(), symbol(c.symbol));
        EXPECT_TRUE(toolbar.titleIcon()->isVisible());
        EXPECT_EQ(hoverTip(toolbar), c.tip);
    }
}
