#include "app/platform/ResourceLocations.h"
#include "app/shell/TandrilCommands.h"
#include "app/workspace/AppTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// Chooses the Help menu's item titled `title` with the pointer, as a user does.
void choose(TandrilCommands& commands, const QString& title)
{
    QMenu* help = commands.helpMenu();
    help->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QAction* item = nullptr;
    for (QAction* action : help->actions()) {
        if (action->text() == title) item = action;
    }
    ASSERT_NE(item, nullptr) << title.toStdString();
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(item).center());
    ASSERT_TRUE(pumpUntil([help] { return !help->isVisible(); }));
}

// The live help items, with the browser replaced by a record of what it was asked to open; a
// browser that fails refuses everything.
struct HelpMenu {
    QList<QUrl> opened;
    bool browserFails = false;
    FocusedWorkspaceCommandActions hub;
    QMenuBar bar;
    TandrilCommands commands;

    explicit HelpMenu(const QString& book)
        : commands(&bar, hub, TandrilCommands::Hooks::live(book, [this](const QUrl& url) {
                       opened.push_back(url);
                       return !browserFails;
                   }))
    {
    }
};

// The open alert that says an address could not be opened.
QMessageBox* openFailureAlert()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
    }
    return nullptr;
}

// Tandril Help opens the book that ships with the program (the online help stands in only where
// the book is missing); Help Center opens the online help.
TEST(HelpMenuItems, TheBookOpensLocallyAndHelpCenterOnline)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("help/index.html"));
    const QUrl ownBook = QUrl::fromLocalFile(QFileInfo(ResourceLocations::main().helpBook()).absoluteFilePath());
    const QUrl online(TandrilCommands::helpCenterAddress());
    EXPECT_EQ(online.scheme(), "https");
    EXPECT_EQ(online.path(), "/tandril/help");
    struct Case {
        const char* name;
        QString book;
        QUrl expected;
    };
    for (const Case& c : {Case{"the program's own book", QString(), ownBook}, Case{"a missing book", missing, online}}) {
        HelpMenu menu(c.book);
        choose(menu.commands, QStringLiteral("Help Center"));
        choose(menu.commands, QStringLiteral("Tandril Help"));
        EXPECT_EQ(menu.opened, (QList<QUrl>{online, c.expected})) << c.name;
    }
    EXPECT_TRUE(QFileInfo(ResourceLocations::main().helpBook()).isFile()) << "the build folder holds the book";

    // The book is looked for at the click: once there, it is what opens.
    HelpMenu menu(missing);
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("help"))));
    QFile page(missing);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    choose(menu.commands, QStringLiteral("Tandril Help"));
    EXPECT_EQ(menu.opened, QList<QUrl>{QUrl::fromLocalFile(missing)});
}

// With nothing to open an address in, an alert says so and shows the address, to be copied.
TEST(HelpMenuItems, AnAddressThatCannotBeOpenedIsShownInAnAlert)
{
    const QUrl ownBook = QUrl::fromLocalFile(QFileInfo(ResourceLocations::main().helpBook()).absoluteFilePath());
    for (const auto& [title, address] : {std::pair{QStringLiteral("Tandril Help"), ownBook},
                                         std::pair{QStringLiteral("Help Center"), QUrl(TandrilCommands::helpCenterAddress())}}) {
        SCOPED_TRACE(title.toStdString());
        HelpMenu menu({});
        menu.browserFails = true;
        choose(menu.commands, title);
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (alert = openFailureAlert()) != nullptr; }));
        EXPECT_TRUE(alert->informativeText().contains(address.toString())) << alert->informativeText().toStdString();
        EXPECT_TRUE(alert->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QTest::keyClick(alert, Qt::Key_Escape);
        ASSERT_TRUE(pumpUntil([] { return openFailureAlert() == nullptr; }));
    }
}

// Contact Support with no mail program to open the message: the address is shown instead, to
// be copied, as for the help's addresses.
TEST(HelpMenuItems, WithoutAMailProgramContactSupportShowsTheAddress)
{
    HelpMenu menu({});
    menu.browserFails = true;
    choose(menu.commands, QStringLiteral("Contact Support…"));
    ASSERT_EQ(menu.opened.size(), 1);
    EXPECT_EQ(menu.opened.front().scheme(), "mailto");
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (alert = openFailureAlert()) != nullptr; })) << "nothing was shown";
    EXPECT_TRUE(alert->informativeText().contains(supportEmailAddress())) << alert->informativeText().toStdString();
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("mailto"))) << "the address, not the whole link";
    EXPECT_TRUE(alert->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return openFailureAlert() == nullptr; }));

    // With one, the message opens and nothing else shows.
    menu.browserFails = false;
    choose(menu.commands, QStringLiteral("Contact Support…"));
    EXPECT_EQ(menu.opened.size(), 2);
    tandril::testing::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(openFailureAlert(), nullptr);
}

// F1 opens Tandril Help as Ctrl+? does, typed into the window.
TEST(HelpMenuItems, F1AndCtrlQuestionMarkOpenTheHelp)
{
    const QUrl ownBook = QUrl::fromLocalFile(QFileInfo(ResourceLocations::main().helpBook()).absoluteFilePath());
    QList<QUrl> opened;
    FocusedWorkspaceCommandActions hub;
    QMainWindow window;
    window.setCentralWidget(new QLineEdit);
    TandrilCommands commands(window.menuBar(), hub, TandrilCommands::Hooks::live({}, [&](const QUrl& url) {
                                 opened.push_back(url);
                                 return true;
                             }));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.centralWidget()->setFocus();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_F1, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_Question, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        opened.clear();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_EQ(opened, QList<QUrl>{ownBook}) << QKeySequence(key | modifiers).toString().toStdString();
    }
}

} // namespace
