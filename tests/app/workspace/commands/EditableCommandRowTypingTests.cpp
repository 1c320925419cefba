// A saved command's row while the user types in it: what the list hands back late never
// replaces what was typed since, and a change made elsewhere still reaches the field.

#include "app/workspace/commands/EditableCommandLibraryRow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandril {
namespace {

struct TypingRow {
    RepositoryCommand listed{Uuid::random(), Uuid::random(), "Build", "make build"};
    QWidget window;
    EditableCommandLibraryRow* row = nullptr;

    TypingRow()
    {
        row = new EditableCommandLibraryRow(inputs(), &window);
        (new QVBoxLayout(&window))->addWidget(row);
        window.resize(700, 80);
        window.show();
        window.activateWindow();
    }
    EditableCommandLibraryRow::Inputs inputs()
    {
        return {[this] { return listed; }, [this](const RepositoryCommand& value) { listed = value; }};
    }
    // What a render of the list does: the row reads its command again.
    void render(const std::string& command)
    {
        listed.command = command;
        row->setInputs(inputs());
    }
    QLineEdit& field() const { return *row->commandField(); }
};

TEST(EditableCommandRowTyping, ALateEchoOfAnEarlierKeyNeverReachesTheFocusedField)
{
    TypingRow f;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    QTest::mouseClick(&f.field(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), &f.field());
    QTest::keyClick(&f.field(), Qt::Key_Home);
    for (int i = 0; i < 5; ++i) QTest::keyClick(&f.field(), Qt::Key_Right);
    for (char key : std::string("-k ")) QTest::keyClick(&f.field(), key);
    f.render(f.listed.command); // the list caught up with the field
    QTest::keyClick(&f.field(), 'x');
    ASSERT_EQ(f.field().text(), "make -k xbuild");

    // The list holds each earlier text of the burst again for a moment, then the latest.
    for (const char* late : {"make -k build", "make -kbuild", "make -build", "make -k xbuild"}) {
        SCOPED_TRACE(late);
        f.render(late);
        EXPECT_EQ(f.field().text(), "make -k xbuild");
        EXPECT_EQ(f.field().cursorPosition(), 9);
    }
    QTest::keyClick(&f.field(), 'y');
    EXPECT_EQ(f.listed.command, "make -k xybuild");
    EXPECT_EQ(f.field().cursorPosition(), 10);

    // A text the user never typed is a change made elsewhere: the field takes it.
    f.render("make test");
    EXPECT_EQ(f.field().text(), "make test");
    // And once the field has lost its focus, so is any other text, an earlier one included.
    f.field().clearFocus();
    f.render("make -k build");
    EXPECT_EQ(f.field().text(), "make -k build");
}

} // namespace
} // namespace tandril
