#include "app/platform/ResourceLocations.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/shell/TandrilCommands.h"
#include "app/workspace/AppTestSupport.h"
#include "support/EnvironmentOverride.h"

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

#include <mutex>
#include <optional>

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

// A browser that records what it was asked to open (it is asked off the main thread); one that
// fails refuses everything.
class RecordingBrowser {
public:
    UrlOpener opener()
    {
        return [this](const QUrl& url) {
            std::lock_guard lock(mutex_);
            opened_.push_back(url);
            return !fails_;
        };
    }
    QList<QUrl> opened() const
    {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    void setFails(bool fails)
    {
        std::lock_guard lock(mutex_);
        fails_ = fails;
    }
    // Waits until it has been asked `count` times in all.
    bool asked(qsizetype count) const
    {
        return pumpUntil([&] { return opened().size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    QList<QUrl> opened_;
    bool fails_ = false;
};

// The live help items, with the browser replaced by a record of what it was asked to open.
struct HelpMenu {
    RecordingBrowser browser;
    FocusedWorkspaceCommandActions hub;
    QMenuBar bar;
    TandrilCommands commands;

    explicit HelpMenu(const QString& book) : commands(&bar, hub, TandrilCommands::Hooks::live(book, browser.opener())) {}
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
        ASSERT_TRUE(menu.browser.asked(1)) << c.name;
        choose(menu.commands, QStringLiteral("Tandril Help"));
        ASSERT_TRUE(menu.browser.asked(2)) << c.name;
        EXPECT_EQ(menu.browser.opened(), (QList<QUrl>{online, c.expected})) << c.name;
    }
    EXPECT_TRUE(QFileInfo(ResourceLocations::main().helpBook()).isFile()) << "the build folder holds the book";

    // The book is looked for at the click: once there, it is what opens.
    HelpMenu menu(missing);
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("help"))));
    QFile page(missing);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    choose(menu.commands, QStringLiteral("Tandril Help"));
    ASSERT_TRUE(menu.browser.asked(1));
    EXPECT_EQ(menu.browser.opened(), QList<QUrl>{QUrl::fromLocalFile(missing)});
}

// With nothing to open an address in, an alert says so and shows the address, to be copied.
TEST(HelpMenuItems, AnAddressThatCannotBeOpenedIsShownInAnAlert)
{
    const QUrl ownBook = QUrl::fromLocalFile(QFileInfo(ResourceLocations::main().helpBook()).absoluteFilePath());
    for (const auto& [title, address] : {std::pair{QStringLiteral("Tandril Help"), ownBook},
                                         std::pair{QStringLiteral("Help Center"), QUrl(TandrilCommands::helpCenterAddress())}}) {
        SCOPED_TRACE(title.toStdString());
        HelpMenu menu({});
        menu.browser.setFails(true);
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
    menu.browser.setFails(true);
    choose(menu.commands, QStringLiteral("Contact Support…"));
    ASSERT_TRUE(menu.browser.asked(1));
    ASSERT_EQ(menu.browser.opened().size(), 1);
    EXPECT_EQ(menu.browser.opened().front().scheme(), "mailto");
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (alert = openFailureAlert()) != nullptr; })) << "nothing was shown";
    EXPECT_TRUE(alert->informativeText().contains(supportEmailAddress())) << alert->informativeText().toStdString();
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("mailto"))) << "the address, not the whole link";
    EXPECT_TRUE(alert->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([] { return openFailureAlert() == nullptr; }));

    // With one, the message opens and nothing else shows.
    menu.browser.setFails(false);
    choose(menu.commands, QStringLiteral("Contact Support…"));
    ASSERT_TRUE(menu.browser.asked(2));
    EXPECT_EQ(menu.browser.opened().size(), 2);
    tandril::testing::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(openFailureAlert(), nullptr);
}

// F1 opens Tandril Help as Ctrl+? does, typed into the window.
TEST(HelpMenuItems, F1AndCtrlQuestionMarkOpenTheHelp)
{
    const QUrl ownBook = QUrl::fromLocalFile(QFileInfo(ResourceLocations::main().helpBook()).absoluteFilePath());
    RecordingBrowser browser;
    FocusedWorkspaceCommandActions hub;
    QMainWindow window;
    window.setCentralWidget(new QLineEdit);
    TandrilCommands commands(window.menuBar(), hub, TandrilCommands::Hooks::live({}, browser.opener()));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.centralWidget()->setFocus();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_F1, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_Question, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        const qsizetype before = browser.opened().size();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        ASSERT_TRUE(browser.asked(before + 1)) << QKeySequence(key | modifiers).toString().toStdString();
        EXPECT_EQ(browser.opened().mid(before), QList<QUrl>{ownBook}) << QKeySequence(key | modifiers).toString().toStdString();
    }
}

// The real application with the real help items, over a desktop whose opener (xdg-open, first on
// the PATH) has no method for any address: it says so on its standard error and exits 3, as
// Debian's does, once the test lets it answer.
struct HelpMenuOverAFailingDesktop : tandril::testing::ApplicationFixture {
    QString bin = folder.filePath(QStringLiteral("bin"));
    QString asked = folder.filePath(QStringLiteral("asked"));
    QString answer = folder.filePath(QStringLiteral("answer"));
    std::optional<tandril::testing::EnvironmentOverride> searchPath;
    std::unique_ptr<Application> application;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                                    "n=0; while [ ! -e '%2' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
                                    "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")
                         .arg(asked, answer)
                         .toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const char* old = std::getenv("PATH");
        searchPath.emplace("PATH", bin.toStdString() + ":" + (old ? old : "/usr/bin:/bin"));

        auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt,
                                                           nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        Application::Services made = services();
        made.commandHooks = [] { return TandrilCommands::Hooks::live(); };
        application = std::make_unique<Application>(std::move(made));
        application->start();
        application->setReachableByAnotherStart(true);
        application->showMainWindow();
        MainWindow* main = application->mainWindow();
        ASSERT_TRUE(pumpUntil([&] { return main->content() == MainWindow::Content::workspace; }));
        main->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == main; }));
    }
    void TearDown() override { application.reset(); }

    QStringList addressesAsked() const
    {
        QFile file(asked);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Everything the process writes to its standard error (children included) while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() { ::testing::internal::CaptureStderr(); }
    ~StandardErrorCapture() { text(); }
    const std::string& text()
    {
        if (!taken_) {
            text_ = ::testing::internal::GetCapturedStderr();
            taken_ = true;
        }
        return text_;
    }

private:
    bool taken_ = false;
    std::string text_;
};

TEST_F(HelpMenuOverAFailingDesktop, EachItemWaitsForTheOpenersAnswerAndItsFailureShowsTheAddress)
{
    const QUrl ownBook = QUrl::fromLocalFile(QFileInfo(ResourceLocations::main().helpBook()).absoluteFilePath());
    struct Case {
        const char* name;
        std::function<void()> choose;
        QString askedPrefix; // what the opener is asked to open
        QString shown;       // what the alert shows, to be used by hand
    };
    const auto fromHelpMenu = [this](const char* title) {
        return [this, title] {
            QMenu* help = tandril::testing::clickMenuBarMenu(application->mainWindow()->menuBar(), QStringLiteral("Help"));
            ASSERT_TRUE(help);
            ASSERT_TRUE(tandril::testing::clickMenuItem(help, QString::fromUtf8(title)));
        };
    };
    const std::vector<Case> cases{
        {"Tandril Help, by its key",
         [] { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow(), Qt::Key_F1); },
         ownBook.toString(QUrl::FullyEncoded), ownBook.toString()},
        {"Help Center", fromHelpMenu("Help Center"), TandrilCommands::helpCenterAddress(),
         TandrilCommands::helpCenterAddress()},
        {"Contact Support", fromHelpMenu("Contact Support…"), QStringLiteral("mailto:"), supportEmailAddress()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(asked);
        QFile::remove(answer);
        StandardErrorCapture standardError;
        c.choose();
        // The click has returned while the opener has not answered yet: the window did not wait.
        if (!pumpUntil([&] { return !addressesAsked().isEmpty(); })) {
            ADD_FAILURE() << "the desktop's opener was never asked; standard error: " << standardError.text();
            continue;
        }
        EXPECT_TRUE(addressesAsked().front().startsWith(c.askedPrefix)) << addressesAsked().front().toStdString();
        EXPECT_EQ(openFailureAlert(), nullptr) << "an answer was shown before the opener gave one";
        QFile(answer).open(QIODevice::WriteOnly);
        QMessageBox* alert = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (alert = openFailureAlert()) != nullptr; })) << "the failure was not shown";
        if (alert) {
            EXPECT_TRUE(alert->informativeText().contains(c.shown)) << alert->informativeText().toStdString();
            QTest::keyClick(alert, Qt::Key_Escape);
            EXPECT_TRUE(pumpUntil([] { return openFailureAlert() == nullptr; }));
        }
        const std::string written = standardError.text();
        EXPECT_EQ(written.find("no method available"), std::string::npos) << written;
        EXPECT_EQ(written.find("Diagnostics"), std::string::npos) << "the report went to standard error";
    }
}

} // namespace
