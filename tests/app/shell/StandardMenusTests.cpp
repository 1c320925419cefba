/*
 * Drives the Edit, View and Window menus, and the menu bar of a whole application, through real Qt
 * windows and checks the state a user would see after each choice. The StandardMenus tests put the
 * menus in a bare QMainWindow, while the ApplicationMenus tests start an Application and find
 * items by their place in its menu bar. Choices mostly go through choose(), which opens the menu
 * and presses Return. Focus, activation and popups settle in the event loop, so the tests pump it
 * between steps.
 */
#include "app/MainWindow.h"
#include "app/shell/AboutView.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/shell/StandardMenus.h"
#include "app/workspace/AppTestSupport.h"
#include "core/Localized.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// Chooses `item` in `menu` as a user does: the menu opens, the item is highlighted, Return.
// False when the menu did not open or the item cannot be chosen.
bool choose(QMenu* menu, QAction* item)
{
    // popup() returns at once, unlike exec(), so the test keeps control and can send the key
    // itself.
    menu->popup(QPoint(30, 30));
    if (!pumpUntil([&] { return menu->isVisible(); }, std::chrono::milliseconds(2000))) return false;
    // Read only once the menu is open, because popup() emits aboutToShow and handlers of that
    // signal may change the state. Closing before the early return keeps the popup from taking the
    // input of later steps.
    if (!item->isEnabled()) {
        menu->close();
        return false;
    }
    menu->setActiveAction(item);
    QTest::keyClick(menu, Qt::Key_Return);
    // True means that the menu closed, not that the action had its effect; callers check the
    // effect themselves.
    return pumpUntil([&] { return !menu->isVisible(); }, std::chrono::milliseconds(2000));
}

// Offers a single-line field, a multi-line field and a list, which is no text field. The raw
// pointers need no delete: the layout makes the widgets children of `content`, which the window
// owns as its central widget. `menus` is declared after `window`, so it is built on a live window
// and destroyed before it.
struct EditWindow {
    QMainWindow window;
    QLineEdit* field = new QLineEdit;
    QPlainTextEdit* notes = new QPlainTextEdit;
    QTreeWidget* list = new QTreeWidget;
    StandardMenus menus{&window, {}};

    EditWindow()
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        layout->addWidget(notes);
        layout->addWidget(list);
        // Under the default single selection, Select All would not take both rows.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // An item built with the list as its parent adds itself and is owned by the list.
        for (const char* name : {"alpha", "beta"}) new QTreeWidgetItem(list, QStringList{QString::fromLatin1(name)});
        window.setCentralWidget(content);
        window.menuBar()->addMenu(menus.editMenu());
        window.resize(400, 400);
        window.show();
        // EXPECT, because the ASSERT macros return from the function and do not compile in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QAction* item(const char* key) const { return menus.action(key); }
    bool enabled(const char* key) const
    {
        // As the open menu shows it.
        emit menus.editMenu()->aboutToShow();
        // The signal sent by hand runs the handlers without a popup, so keyboard focus stays where
        // the test put it.
        return item(key)->isEnabled();
    }
};

} // namespace

TEST(StandardMenus, EditActsOnTheFocusedField)
{
    EditWindow edit;
    // Text left on the clipboard by another program or test could enable Paste and break the check
    // below.
    QGuiApplication::clipboard()->clear();
    edit.field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return edit.field->hasFocus(); }));
    QTest::keyClicks(edit.field, "feature-x");
    EXPECT_FALSE(edit.enabled("editCopyAction")) << "nothing selected";
    EXPECT_FALSE(edit.enabled("editPasteAction")) << "nothing to paste";

    // The steps build on one another: Cut needs the selection, Undo brings the cut text back and
    // Redo removes it again. The field ends empty, but "feature-x" stays on the clipboard for the
    // paste into `notes`.
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editSelectAllAction")));
    EXPECT_EQ(edit.field->selectedText(), "feature-x");
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editCutAction")));
    EXPECT_EQ(edit.field->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "feature-x");
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editUndoAction")));
    EXPECT_EQ(edit.field->text(), "feature-x");
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editRedoAction")));
    EXPECT_EQ(edit.field->text(), "");

    // The same items on another kind of field.
    edit.notes->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return edit.notes->hasFocus(); }));
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editPasteAction")));
    EXPECT_EQ(edit.notes->toPlainText(), "feature-x");
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editSelectAllAction")));
    ASSERT_TRUE(choose(edit.menus.editMenu(), edit.item("editCopyAction")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "feature-x");

    // A password field gives nothing away.
    edit.field->setEchoMode(QLineEdit::Password);
    edit.field->setText("secret");
    edit.field->setFocus();
    // With all the text selected, a missing selection cannot be why Copy and Cut are off.
    edit.field->selectAll();
    EXPECT_FALSE(edit.enabled("editCopyAction"));
    EXPECT_FALSE(edit.enabled("editCutAction"));
}

TEST(StandardMenus, OutsideATextFieldTheKeysStayWithTheWidget)
{
    EditWindow edit;
    edit.list->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return edit.list->hasFocus(); }));
    for (const char* key : {"editUndoAction", "editRedoAction", "editCutAction", "editCopyAction", "editPasteAction",
                            "editSelectAllAction"}) {
        // A disabled action does not take its shortcut, which leaves the key press below to the
        // list.
        EXPECT_FALSE(edit.enabled(key)) << key;
    }
    // Select All's shortcut reaches the list itself.
    QTest::keyClick(edit.list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit.list->selectedItems().size(), 2);
    EXPECT_EQ(edit.item("editSelectAllAction")->shortcut(), QKeySequence(QKeySequence::SelectAll));
}

TEST(StandardMenus, WindowAndViewActOnTheWindow)
{
    QMainWindow window;
    int shown = 0;
    // The callback is the one behind the "appName" item, so `shown` counts how often that item is
    // chosen.
    StandardMenus menus(&window, [&] { ++shown; });
    window.menuBar()->addMenu(menus.viewMenu());
    window.menuBar()->addMenu(menus.windowMenu());
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(choose(menus.windowMenu(), menus.action("windowZoomAction")));
    EXPECT_TRUE(window.isMaximized());
    // Zoom is a toggle: the second choice restores the window.
    ASSERT_TRUE(choose(menus.windowMenu(), menus.action("windowZoomAction")));
    EXPECT_FALSE(window.isMaximized());

    // One action serves both directions, so the same pointer is used while its text follows the
    // window's state.
    QAction* fullScreen = menus.action("viewEnterFullScreenAction");
    EXPECT_EQ(fullScreen->text(), "Enter Full Screen");
    ASSERT_TRUE(choose(menus.viewMenu(), fullScreen));
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_EQ(fullScreen->text(), "Exit Full Screen");
    ASSERT_TRUE(choose(menus.viewMenu(), fullScreen));
    EXPECT_FALSE(window.isFullScreen());

    ASSERT_TRUE(choose(menus.windowMenu(), menus.action("appName")));
    EXPECT_EQ(shown, 1);
    QAction* minimize = menus.action("windowMinimizeAction");
    EXPECT_EQ(minimize->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    // Minimizing comes last, since the other steps need the window on screen.
    ASSERT_TRUE(choose(menus.windowMenu(), minimize));
    EXPECT_TRUE(window.isMinimized());
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
struct ApplicationMenus : tandril::testing::ApplicationFixture {};

TEST_F(ApplicationMenus, TheMenuBarHasTheDesktopsMenusInTheirPlaces)
{
    blockedStore();
    Application application(services());
    application.start();
    application.showMainWindow();
    QStringList titles;
    for (QAction* menu : application.mainWindow()->menuBar()->actions()) titles << menu->text();
    // Compares the order as well as the titles.
    EXPECT_EQ(titles, (QStringList{"Tandril", "File", "Edit", "View", "Repository", "Worktree", "Window", "Jobs",
                                   "Help"}));
    QAction* about = application.mainWindow()->menuBar()->actions().front()->menu()->actions().front();
    EXPECT_EQ(about->text(), "About Tandril");
    // The role lets Qt move the item to the application menu on platforms that have one.
    EXPECT_EQ(about->menuRole(), QAction::AboutRole);
}

TEST_F(ApplicationMenus, TheAboutItemIsTitledLikeTheAboutWindow)
{
    // A table that words the window's title its own way: the item reads the same key.
    struct Table {
        // The destructor clears the translations even when an ASSERT leaves the test early, so
        // later tests do not read this title. Declared before `application`, the table also
        // outlives it.
        Table() { setLocalizedTranslations(LocalizedTable::app, {{"aboutWindowTitle", "Über Tandril"}}); }
        ~Table() { setLocalizedTranslations(LocalizedTable::app, {}); }
    } table;
    blockedStore();
    Application application(services());
    application.start();
    application.showMainWindow();
    QAction* about = application.mainWindow()->menuBar()->actions().front()->menu()->actions().front();
    about->trigger();
    EXPECT_EQ(about->text(), "Über Tandril");
    ASSERT_TRUE(application.aboutWindow());
    EXPECT_EQ(application.aboutWindow()->windowTitle(), about->text());
}

TEST_F(ApplicationMenus, TheWindowMenuBringsTheMainWindowForwardAndEscapeClosesAbout)
{
    blockedStore();
    Application application(services());
    application.start();
    application.showMainWindow();
    MainWindow* main = application.mainWindow();
    QMenu* windowMenu = nullptr;
    for (QAction* menu : main->menuBar()->actions()) {
        if (menu->text() == "Window") windowMenu = menu->menu();
    }
    ASSERT_TRUE(windowMenu);
    application.showAbout();
    ASSERT_TRUE(QTest::qWaitForWindowActive(application.aboutWindow()));
    // The item that brings the main window forward is found as the last one in the Window menu, so
    // a new item added after it would break this step.
    ASSERT_TRUE(choose(windowMenu, windowMenu->actions().last()));
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == main; }));

    application.showAbout();
    ASSERT_TRUE(QTest::qWaitForWindowActive(application.aboutWindow()));
    QTest::keyClick(application.aboutWindow(), Qt::Key_Escape);
    // Escape must end with aboutWindow() returning null, not merely with a hidden window.
    ASSERT_TRUE(pumpUntil([&] { return !application.aboutWindow(); }));
}
