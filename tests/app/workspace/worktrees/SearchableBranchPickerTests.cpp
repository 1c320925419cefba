/*
 * Tests the branch picker in two layers: the controller, which decides the rows, the visibility
 * flags and what Return picks, and the widget, which shows those decisions in a menu and reports
 * choices through a callback. The controller tests call menuWillOpen before filtering and
 * menuDidClose before taking a held-back update, the order a real menu would follow. The last test
 * opens a real menu and uses a recording style to see how the current choice is painted.
 */
#include "app/workspace/worktrees/SearchableBranchPicker.h"
#include "app/workspace/worktrees/SearchableBranchPickerController.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTimer>

#include "../AppTestSupport.h"

#include <gtest/gtest.h>

using namespace tandril;
using Controller = SearchableBranchPickerController;

namespace {

// The optional path says where the branch is already checked out; most tests leave it out.
WorktreeReference local(const char* name, std::optional<std::string> checkedOut = std::nullopt)
{
    return {name, WorktreeReferenceKind::local, std::move(checkedOut)};
}
WorktreeReference remote(const char* name) { return {name, WorktreeReferenceKind::remote, {}}; }

std::vector<std::string> visibleNames(const Controller& controller)
{
    std::vector<std::string> names;
    // Local rows come before remote ones, so the expected lists below must be in that order too.
    for (const auto* items : {&controller.localItems(), &controller.remoteItems()}) {
        for (const auto& item : *items) {
            if (item.visible) names.push_back(item.reference.name);
        }
    }
    return names;
}

// The mark the menu asks the style to draw beside each item titled `title`, in paint order (the
// top item first).
class MenuMarkRecorder final : public QProxyStyle {
public:
    explicit MenuMarkRecorder(QString title) : title_(std::move(title)) {}
    struct Mark {
        QStyleOptionMenuItem::CheckType type;
        bool checked;
    };
    // Mutable because drawControl is const in the style interface yet has to record here.
    mutable std::vector<Mark> marks;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Menu text can carry a shortcut after a tab, so only the part before it is compared with
        // the title.
        if (element == CE_MenuItem && item && item->text.section(QLatin1Char('\t'), 0, 0) == title_) {
            marks.push_back({item->checkType, item->checked});
        }
        // Painting still goes on as usual; the recorder only watches.
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    QString title_;
};

} // namespace

TEST(SearchableBranchPickerController, SearchDecidesItemsHeadersAndReturn)
{
    // The selected id is the kind and name joined by a colon. The selected branch is the current
    // choice, so "main" never appears among the rows expected below.
    Controller controller({{local("main"), local("dev"), remote("origin/main")}, "local:main", "main", false});
    controller.menuWillOpen();
    using Names = std::vector<std::string>;
    using V = Controller::Visibility;
    struct Case {
        const char* filter;
        Names visible;
        V visibility;
        std::optional<std::string> returnPicks;
    };
    // The first two flags follow whether local and remote rows remain; the last is set only when a
    // search finds nothing. Return picks the first visible row: "main" matches the current choice
    // too, yet Return takes "origin/main", and only with no row left does it fall back to "main".
    const Case cases[] = {
        {"", {"dev", "origin/main"}, {true, true, true, false}, "dev"},
        {"dev", {"dev"}, {true, false, true, false}, "dev"},
        {"xyz", {}, {false, false, true, true}, "main"}, // Return falls back to the current choice
        {"ori", {"origin/main"}, {false, true, true, false}, "origin/main"},
        {"main", {"origin/main"}, {false, true, true, false}, "origin/main"},
        {"   ", {"dev", "origin/main"}, {true, true, true, false}, "dev"},
    };
    for (const auto& c : cases) {
        controller.setFilter(c.filter);
        EXPECT_EQ(visibleNames(controller), c.visible) << c.filter;
        EXPECT_EQ(controller.visibility(), c.visibility) << c.filter;
        const auto picked = controller.defaultReference();
        EXPECT_EQ(picked ? std::optional(picked->name) : std::nullopt, c.returnPicks) << c.filter;
    }

    // Only the current choice matches: nothing else shows, not even the separator.
    Controller locals({{local("main"), local("dev")}, "local:main", "main", false});
    locals.menuWillOpen();
    locals.setFilter("main");
    EXPECT_EQ(locals.visibility(), (V{false, false, false, false}));

    // Reopening clears the search.
    controller.setFilter("xyz");
    controller.menuWillOpen();
    EXPECT_EQ(controller.filter(), "");
    EXPECT_EQ(visibleNames(controller), (Names{"dev", "origin/main"}));
}

TEST(SearchableBranchPickerController, InUseTitlesAndRebuildsAfterTheMenuCloses)
{
    // Nothing is selected here, so both branches are listed. With the last value true, the row of
    // a checked-out branch gets more than its name as title; the "plain" controller below passes
    // false and shows the bare name.
    Controller controller({{local("main", "/wt/main"), local("dev")}, std::nullopt, "Choose", true});
    ASSERT_EQ(controller.localItems().size(), 2u);
    EXPECT_TRUE(controller.localItems()[0].title.contains("main"));
    EXPECT_NE(controller.localItems()[0].title, "main");
    EXPECT_FALSE(controller.defaultReference() == std::nullopt);

    Controller plain({{local("main", "/wt/main")}, std::nullopt, "Choose", false});
    EXPECT_EQ(plain.localItems()[0].title, "main");
    plain.menuWillOpen();
    plain.setFilter("zzz");
    EXPECT_FALSE(plain.defaultReference()); // nothing chosen, nothing shown: Return does nothing

    controller.menuWillOpen();
    // While the menu is open, update returns false and holds the new values back, so rows don't
    // shift under the user.
    EXPECT_FALSE(controller.update({{local("main"), local("dev"), local("new")}, std::nullopt, "Choose", true}));
    EXPECT_EQ(controller.localItems().size(), 2u); // the open menu stays as it was
    controller.menuDidClose();
    // Taking the pending rebuild after closing applies the held values, which brings the third row
    // in.
    EXPECT_TRUE(controller.takePendingRebuild());
    EXPECT_EQ(controller.localItems().size(), 3u);
    // Values equal to the current ones need no rebuild, so update returns false again.
    EXPECT_FALSE(controller.update(controller.values()));
}

TEST(SearchableBranchPicker, MenuMirrorsTheControllerAndReportsChoices)
{
    std::vector<std::string> chosen;
    SearchableBranchPicker picker("Branch", {{local("main"), local("dev"), remote("origin/main")}, "local:main", "main", false},
                                  [&chosen](const WorktreeReference& reference) { chosen.push_back(reference.id()); });
    EXPECT_EQ(picker.button()->text(), "main");
    // Two actions for three references: the selected "main" is not among them, so index 0 is "dev"
    // and index 1 is "origin/main".
    ASSERT_EQ(picker.branchActions().size(), 2u);
    // Emitting the signal by hand runs the opening steps without putting a popup on screen.
    emit picker.menu()->aboutToShow();
    picker.searchField()->setText("dev");
    EXPECT_TRUE(picker.branchActions()[0]->isVisible());
    EXPECT_FALSE(picker.branchActions()[1]->isVisible());
    // Return reports "dev", the one match left, and the direct trigger then reports the remote
    // branch, giving the order checked below.
    emit picker.searchField()->returnPressed();
    picker.branchActions()[1]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"local:dev", "remote:origin/main"}));

    // A name with "&" is not taken for a mnemonic.
    picker.setValues({{local("a&b")}, "local:a&b", "a&b", false});
    // Qt draws a doubled ampersand as a single literal one.
    EXPECT_EQ(picker.button()->text(), "a&&b");
}

// The top item always carries the check mark, drawn as a check and not as a radio bullet:
// choosing it, with or without a branch chosen, leaves it so when the menu opens again.
TEST(SearchableBranchPicker, TheCurrentChoiceKeepsItsCheckMarkOnceChosen)
{
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"a branch chosen", "local:main", {"local:main"}},
        {"nothing chosen", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> chosen;
        // Declared before the window so that it is destroyed after it: setStyle takes no
        // ownership, and the menu must not outlive its style.
        MenuMarkRecorder style(QStringLiteral("main"));
        QWidget window;
        // The window is the parent and deletes the picker.
        auto* picker = new SearchableBranchPicker(
            "Branch", {{local("main"), local("dev")}, c.selected, "main", false},
            [&chosen](const WorktreeReference& reference) { chosen.push_back(reference.id()); }, &window);
        picker->menu()->setStyle(&style);
        window.resize(400, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The top item, below the search field.
        auto current = [picker] { return picker->menu()->actions().value(1); };
        // The first opening chooses the top item, the second checks that the mark survived that
        // choice.
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            std::optional<bool> checkedWhenOpen;
            std::optional<MenuMarkRecorder::Mark> drawn;
            style.marks.clear();
            // Queued before the click because the click does not return until the menu closes; the
            // timer fires while the menu is open, inspects it and closes it.
            QTimer::singleShot(0, picker, [picker, current, &checkedWhenOpen, &drawn, &style, opening] {
                if (!tandril::testing::pumpUntil([&] { return picker->menu()->isVisible(); })) return;
                checkedWhenOpen = current() && current()->isChecked();
                // With nothing chosen, the branch row "main" has the same title as the top item,
                // so only the first mark painted belongs to the current choice.
                if (tandril::testing::pumpUntil([&] { return !style.marks.empty(); })) drawn = style.marks.front();
                QMenu* menu = picker->menu();
                if (opening == 0) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(current()).center());
                } else {
                    // Hiding chooses nothing, so each case reports at most the one choice from the
                    // first opening.
                    menu->hide();
                }
            });
            QTest::mouseClick(picker->button(), Qt::LeftButton);
            // Stays empty if the timer gave up waiting, which tells a menu that never opened from
            // an unchecked item.
            ASSERT_TRUE(checkedWhenOpen.has_value()) << "the menu never opened";
            EXPECT_TRUE(*checkedWhenOpen);
            ASSERT_TRUE(drawn.has_value()) << "the current choice was never drawn";
            EXPECT_EQ(drawn->type, QStyleOptionMenuItem::NonExclusive) << "drawn with a radio bullet";
            EXPECT_TRUE(drawn->checked);
            // Lets events left over from closing run before the next opening or the final checks.
            tandril::testing::pumpFor(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(chosen, c.reported);
        EXPECT_FALSE(picker->menu()->isVisible());
    }
}
