// The exerciser's checks of bursts, keys after clicks, scroll offsets and held menus, each against
// a small widget that has the fault and one that has not: a check that cannot tell them apart
// passes every run.

#include "exerciser/ExerciserChecks.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandril::exerciser {
namespace {

// A window with one widget in it, shown and active, as the exerciser finds the application's.
template <class W>
struct Shown {
    QWidget window;
    // Made after `window`, which has to exist to be its parent. The window deletes it, so a test
    // must neither delete it nor use it once the struct is gone.
    W* widget = new W(&window);

    // Waits until the window is active, since keys go to the focus widget of an active window.
    // EXPECT only records a window that never activates, and the test goes on: gtest's ASSERT
    // macros return from the function and cannot be used in a constructor.
    Shown()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(widget);
        window.resize(320, 240);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST(BurstTyping, TypesInTheMiddleOfTheTextAndSeesAFieldThatALateEchoOverwrites)
{
    for (const bool echoes : {false, true}) {
        SCOPED_TRACE(echoes ? "a field that a late echo overwrites" : "a sound field");
        Shown<QLineEdit> shown;
        QLineEdit& field = *shown.widget;
        field.setText(QStringLiteral("make build"));
        // What a store that reports an older value after a newer save does to a field that follows it.
        QString stored = field.text();
        QObject::connect(&field, &QLineEdit::textEdited, &field, [&](const QString& text) {
            const QString older = stored;
            stored = text;
            // setText() does not emit textEdited, so an echo neither changes `stored` nor starts
            // another echo. The text starts at 10 characters: the fourth key makes 14, a multiple
            // of 7, and the 13 characters from before that key are due back 1 ms later, sooner
            // than the shortest gap of 2 ms.
            if (echoes && text.size() % 7 == 0) QTimer::singleShot(1, &field, [&field, older] { field.setText(older); });
        });
        field.setFocus();
        BurstTyping burst(7, 2, 6);
        const QString text = burst.textFor("field", 40);
        ASSERT_EQ(text.size(), 40);
        EXPECT_EQ(text, BurstTyping(7, 2, 6).textFor("field", 40)) << "the seed fixes what is typed";
        const auto expected = burst.type(&field, text, [&] { return shown.window.windowHandle(); });
        ASSERT_TRUE(expected);
        // The middle of the 10 characters is 5, right behind “make ”, so the 40 typed characters
        // stand between the two words.
        EXPECT_EQ(*expected, QStringLiteral("make ") + text + QStringLiteral("build"));
        // The 1 ms timer of an echo set off by the last keys may still be pending when type()
        // returns.
        QTest::qWait(20);
        // One comparison serves both fields: the texts must be equal for the sound one and differ
        // for the echoing one.
        EXPECT_EQ(field.text() == *expected, !echoes) << field.text().toStdString();
    }
}

TEST(BurstTyping, SaysNothingOfAFieldThatLostTheFocusOrLimitsWhatItTakes)
{
    Shown<QLineEdit> shown;
    QLineEdit& field = *shown.widget;
    BurstTyping burst(7, 2, 6);
    auto front = [&] { return shown.window.windowHandle(); };
    field.clearFocus();
    EXPECT_FALSE(burst.type(&field, burst.textFor("a", 8), front)) << "without the focus";
    field.setFocus();
    // Eight characters cannot fit in four, so even a sound field would hold less than was typed.
    field.setMaxLength(4);
    EXPECT_FALSE(burst.type(&field, burst.textFor("b", 8), front)) << "a field that takes four characters";
}

// A window with a button and a field that stores what is typed into it at every key, as a saved
// command's name does, beside a value of the window's own.
struct StoringForm {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Edit"), &window);
    QLineEdit* field = new QLineEdit(QStringLiteral("Build"), &window);
    // The first entry must equal the field's starting text, because bind() writes it only on an
    // edit. The second belongs to no field, so typing has no way to it.
    StoredValues stored{{"command.name", QStringLiteral("Build")}, {"sidebar.shown", QStringLiteral("true")}};
    int presses = 0;

    StoringForm()
    {
        layout->addWidget(button);
        layout->addWidget(field);
        bind(field, "command.name");
        QObject::connect(button, &QPushButton::clicked, &window, [this] { ++presses; });
        window.resize(320, 240);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // `where` is captured by value: the argument can be a temporary string that is gone before the
    // first key. textEdited reports typing and undoing but not setText(), so only what the user
    // does is stored.
    void bind(QLineEdit* line, const std::string& where)
    {
        QObject::connect(line, &QLineEdit::textEdited, &window, [this, where](const QString& text) { stored[where] = text; });
    }
    // The click goes to the window, not to the widget, so that Qt finds the target itself and
    // moves the focus by the target's focus policy, as for a real mouse. That needs the widget's
    // centre in window coordinates.
    void click(QWidget* widget)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, widget->mapTo(&window, widget->rect().center()));
    }

    // Clicks the button, types the keys at once and judges them; then takes them back.
    std::optional<std::string> clickAndType()
    {
        // The focus and the values have to be taken before the click. Taken later, a focus that
        // the click moved would pass for the user's own, and a value that the click made would
        // pass for an old one.
        KeysAfterClick keys;
        const StoredValues before = stored;
        click(button);
        const auto front = [this] { return window.windowHandle(); };
        keys.type(button, front);
        // Runs what the click and the keys left in the event queue before the values are compared.
        QCoreApplication::processEvents();
        auto failure = keys.judge(before, stored, "clicking “Edit”");
        // Undoing comes after judging because it changes `stored` back through bind(). It must
        // succeed in each case, also where no field took a key.
        EXPECT_TRUE(keys.undo(front));
        EXPECT_EQ(stored.at("command.name"), QStringLiteral("Build")) << "taking the keys back stores the name again";
        return failure;
    }
};

TEST(KeysAfterClick, SeeAClickThatMovesTheFocusIntoAStoredFieldButNotKeysTheUserAimed)
{
    struct Case {
        const char* name;
        std::function<void(StoringForm&)> arrange;
        bool fails;
    };
    // A case fails where letters end in a field whose value was stored before the click and which
    // did not have the focus then. The sound cases lack at least one of these conditions.
    const std::vector<Case> cases = {
        {"a button that keeps the focus", [](StoringForm&) {}, false},
        {"a button that the render after its click moves away, so that the focus passes on to the stored field",
         [](StoringForm& form) {
             // The zero timer hides the button from the event loop, after the click's handler has
             // returned. Qt moves the focus on when the widget that has it is hidden, and the
             // field is the next to take it.
             QObject::connect(form.button, &QPushButton::clicked, form.button,
                              [&form] { QTimer::singleShot(0, form.button, [&form] { form.button->hide(); }); });
         },
         true},
        {"a button that puts the focus in the stored field",
         [](StoringForm& form) {
             QObject::connect(form.button, &QPushButton::clicked, form.field, [&form] { form.field->setFocus(); });
         },
         true},
        {"a button that takes no focus, clicked while the user types in the stored field",
         [](StoringForm& form) {
             // The field has the focus from its own click, and with this policy the button's click
             // leaves it there. “Build” does change, but where the user was typing.
             form.button->setFocusPolicy(Qt::NoFocus);
             form.click(form.field);
         },
         false},
        {"a button that takes no focus and moves it from the field the user typed in to another stored field",
         [](StoringForm& form) {
             form.button->setFocusPolicy(Qt::NoFocus);
             // This field has the focus before the click, so letters in it would be excused. They
             // go to command.name instead: having typed in one stored field does not cover
             // another.
             auto* other = new QLineEdit(QStringLiteral("notes"), &form.window);
             form.layout->insertWidget(0, other);
             form.stored["search.path"] = other->text();
             form.bind(other, "search.path");
             form.click(other);
             QObject::connect(form.button, &QPushButton::clicked, form.field, [&form] { form.field->setFocus(); });
         },
         true},
        {"a button that adds a row and puts the focus in its field",
         [](StoringForm& form) {
             QObject::connect(form.button, &QPushButton::clicked, &form.window, [&form] {
                 auto* added = new QLineEdit(&form.window);
                 form.layout->addWidget(added);
                 // The key is new, so it is absent from the values copied before the click, and
                 // letters stored under it are no fault.
                 form.stored["command2.name"] = QString();
                 form.bind(added, "command2.name");
                 added->show();
                 added->setFocus();
             });
         },
         false},
        {"a button that stores a value of its own", [](StoringForm& form) {
             QObject::connect(form.button, &QPushButton::clicked, &form.window, [&form] {
                 QString& shown = form.stored["sidebar.shown"];
                 shown = shown == QLatin1String("true") ? QStringLiteral("false") : QStringLiteral("true");
             });
         },
         false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        StoringForm form;
        // Has to come before clickAndType(), so that the focus and values set up here count as the
        // state before the click.
        one.arrange(form);
        const auto failure = form.clickAndType();
        EXPECT_EQ(failure.has_value(), one.fails) << failure.value_or("");
        if (failure) {
            EXPECT_NE(failure->find("clicking “Edit”, then “qj x” typed at once"), std::string::npos) << *failure;
            EXPECT_NE(failure->find("QLineEdit"), std::string::npos) << "names the field: " << *failure;
        }
    }
}

TEST(KeysAfterClick, NameTheChangedValueAndPressOnlyTheClickedButtonAgain)
{
    StoringForm form;
    QObject::connect(form.button, &QPushButton::clicked, form.field, [&form] { form.field->setFocus(); });
    const auto failure = form.clickAndType();
    ASSERT_TRUE(failure);
    // The cursor stands at the end of “Build”, so the four keys, Space included, are appended to
    // it.
    EXPECT_NE(failure->find("command.name went from “Build” to “Buildqj x”"), std::string::npos) << *failure;
    EXPECT_EQ(form.stored.at("sidebar.shown"), QStringLiteral("true"));

    // Space on the focused button presses it again; on another button, it is not pressed.
    StoringForm kept;
    kept.clickAndType();
    // One press is the click, the other is Space, which reaches the button because the button kept
    // the focus.
    EXPECT_EQ(kept.presses, 2);
    StoringForm handing;
    auto* other = new QPushButton(QStringLiteral("Delete"), &handing.window);
    handing.layout->addWidget(other);
    other->show();
    int deleted = 0;
    QObject::connect(other, &QPushButton::clicked, &handing.window, [&deleted] { ++deleted; });
    QObject::connect(handing.button, &QPushButton::clicked, other, [other] { other->setFocus(); });
    EXPECT_FALSE(handing.clickAndType());
    EXPECT_EQ(deleted, 0);
}

// A list of equal rows scrolled to the middle, with the second of them selected.
struct ScrolledList : Shown<QListWidget> {
    ScrolledList()
    {
        for (int i = 0; i < 300; ++i) widget->addItem(QStringLiteral("row %1").arg(i));
        // Makes the scroll bar count in pixels, the unit of the watch's tolerance, instead of
        // rows.
        widget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        widget->setCurrentRow(1);
        // Lets the list lay out its rows first, since the bar's maximum depends on them. Half of
        // it then leaves row 1, the selected one, far above the visible part.
        QTest::qWait(1);
        bar()->setValue(bar()->maximum() / 2);
    }
    QScrollBar* bar() const { return widget->verticalScrollBar(); }
};

TEST(ScrollOffsetWatch, LetsOnlyScrollingARevealOrAShorterListMoveTheOffset)
{
    using Cause = ScrollOffsetWatch::Cause;
    struct Case {
        const char* name;
        Cause cause;
        std::function<void(ScrolledList&)> action;
        bool fails;
    };
    // At 350 pixels row 1 is still out of sight, so neither a reveal nor a filter explains that
    // offset. Cutting 300 rows to 100 puts the bar's new maximum below the old middle, near row
    // 150, so the offset has to shrink with the list.
    const std::vector<Case> cases = {
        {"nothing moves", Cause::other, [](ScrolledList&) {}, false},
        {"a jump back towards the top", Cause::other, [](ScrolledList& list) { list.bar()->setValue(350); }, true},
        {"the user's scroll", Cause::scroll, [](ScrolledList& list) { list.bar()->setValue(350); }, false},
        {"showing a selected row out of sight", Cause::other,
         [](ScrolledList& list) {
             list.widget->setCurrentRow(2);
             list.widget->scrollToItem(list.widget->item(2));
         },
         false},
        {"scrolling to a selected row already in sight", Cause::other,
         [](ScrolledList& list) {
             // Takes the row in the middle of the view, which is visible before the action.
             // Putting it at the top moves the list by about half its height although nothing
             // needed showing.
             const int row = list.widget->indexAt(list.widget->viewport()->rect().center()).row();
             list.widget->setCurrentRow(row);
             list.widget->scrollToItem(list.widget->item(row), QAbstractItemView::PositionAtTop);
         },
         true},
        {"a list cut shorter than the offset", Cause::other,
         [](ScrolledList& list) {
             while (list.widget->count() > 100) delete list.widget->takeItem(list.widget->count() - 1);
         },
         false},
        {"a filter that ends with the selected row in sight", Cause::filter,
         [](ScrolledList& list) {
             // Row 1 is in sight at offset 0, so the long move from the middle is accepted for a
             // filter.
             list.bar()->setValue(0);
             list.widget->scrollToItem(list.widget->item(1));
         },
         false},
        {"a filter that ends elsewhere", Cause::filter, [](ScrolledList& list) { list.bar()->setValue(350); }, true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ScrolledList list;
        ScrollOffsetWatch watch;
        // The first call has no earlier action to check and just takes the offset. The second
        // finds that nothing moved and notes the cause; what the action does is judged by
        // finish().
        EXPECT_FALSE(watch.begin(list.widget, Cause::other, "the start"));
        EXPECT_FALSE(watch.begin(list.widget, one.cause, "the action"));
        one.action(list);
        QTest::qWait(1);
        const auto failure = watch.finish(list.widget);
        EXPECT_EQ(failure.has_value(), one.fails) << failure.value_or("");
        if (failure) {
            EXPECT_NE(failure->find("after the action"), std::string::npos) << *failure;
        }
    }
}

TEST(ScrollOffsetWatch, JudgesAHiddenListOnceItShowsAgain)
{
    ScrolledList list;
    ScrollOffsetWatch watch;
    const int offset = list.bar()->value();
    watch.begin(list.widget, ScrollOffsetWatch::Cause::other, "hiding the list");
    list.widget->hide();
    // A hidden list gives no verdict, but the watch must not lose it: the jump made after it shows
    // again still has to be found.
    EXPECT_FALSE(watch.begin(list.widget, ScrollOffsetWatch::Cause::other, "an action while it is hidden"));
    list.widget->show();
    QTest::qWait(1);
    // A third of the offset is still far below row 1, so the jump cannot pass for showing the
    // selected row.
    list.bar()->setValue(offset / 3);
    EXPECT_TRUE(watch.finish(list.widget));
}

TEST(HeldMenu, SeesAMenuRebuiltUnderThePointerButNotOneUpdatedInPlace)
{
    for (const bool rebuilds : {false, true}) {
        SCOPED_TRACE(rebuilds ? "rebuilt on every render" : "updated in place");
        Shown<QWidget> shown;
        QMenu menu(&shown.window);
        // Adds the same titles each time, so a rebuilt menu reads the same and differs only in its
        // actions.
        auto fill = [&menu] {
            for (const char* title : {"main (root)", "feature/login", "feature/search"}) menu.addAction(QString::fromLatin1(title));
        };
        fill();
        menu.popup(shown.window.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        auto render = [&] {
            if (rebuilds) {
                // clear() deletes the actions the menu owns, among them the one being held, so the
                // pointer given to holdMenuAcrossRender() has no object behind it after this.
                menu.clear();
                fill();
            } else {
                // Changes the title but keeps the QAction, so the item under the pointer is still
                // the same one.
                menu.actions().at(1)->setText(QStringLiteral("feature/login ●"));
            }
            return true;
        };
        std::vector<std::string> notes;
        const auto failure = holdMenuAcrossRender(&menu, menu.actions().at(1), "the menu", render,
                                                  [&](const std::string& note) { notes.push_back(note); });
        // gtest evaluates the streamed part only when the check fails, so front() is not called on
        // an empty vector.
        EXPECT_TRUE(notes.empty()) << notes.front();
        EXPECT_EQ(failure.has_value(), rebuilds) << failure.value_or("");
        menu.close();
    }
}

TEST(HeldMenu, NotesAHoldThatProvedNothing)
{
    Shown<QWidget> shown;
    QMenu menu(&shown.window);
    QAction* item = menu.addAction(QStringLiteral("Pin Worktree"));
    menu.popup(shown.window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    std::vector<std::string> notes;
    // Without a render nothing was tested: that is no failure, but it must be noted, or it would
    // look like a passed check.
    EXPECT_FALSE(holdMenuAcrossRender(&menu, item, "the menu", [] { return false; },
                                      [&](const std::string& note) { notes.push_back(note); }));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes.front().find("no render came"), std::string::npos) << notes.front();
    menu.close();
}

} // namespace
} // namespace tandril::exerciser
