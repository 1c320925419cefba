/*
 * Checks that dragging a command row by its handle across another row's text fields reports a move
 * and puts no text into those fields. The work is split in two: the first test performs the drag
 * with real mouse events but skips itself unless Qt runs on xcb, and the second starts a virtual X
 * server and runs this same executable again with a filter for the first. The second then judges
 * the copy by its exit status and its printed gtest summary.
 */
#include "app/workspace/commands/CommandsSection.h"

#include "app/workspace/AppTestSupport.h"
#include "platform/Subprocess.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tandril {
namespace {

using testing::pumpUntil;
using Moves = std::vector<std::pair<std::set<std::size_t>, std::size_t>>;

// Both ids are random on each call, so keep the returned value for later comparison; a second call
// with the same texts gives different ids.
RepositoryCommand saved(const std::string& name, const std::string& command)
{
    return {Uuid::random(), Uuid::random(), name, command};
}

// Drags need a real window system: this part runs only in a copy of this program started on a
// virtual X server by the test below.
TEST(CommandRowDragOnX11, DraggingARowAcrossAnotherRowsFieldsReordersAndNeverWritesAField)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "runs on an X server only";

    std::vector<RepositoryCommand> list{saved("A", "a"), saved("B", "b"), saved("C", "c")};
    const auto original = list;
    Moves moves;
    CommandsSection::Inputs inputs;
    inputs.commands = list;
    inputs.isEditingCommands = true;
    // Writes through this callback land in list, while moves are only recorded and never applied.
    // Any difference between list and original at the end therefore came from an edit, not from
    // the reorder.
    inputs.setCommands = [&](std::vector<RepositoryCommand> commands) { list = std::move(commands); };
    inputs.onMoveCommands = [&](const std::set<std::size_t>& from, std::size_t to) { moves.emplace_back(from, to); };
    CommandsSection section(inputs);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(section.editableList());
    window.setGeometry(40, 40, 700, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto rows = section.rows();
    ASSERT_EQ(rows.size(), 3u);

    // Pick the first row up by its handle, cross the last row's name and command fields and let
    // go over its command field.
    auto* handle = rows[0]->findChild<QLabel*>();
    ASSERT_NE(handle, nullptr);
    bool crossed = false;
    // Queued before the press because a drag can run its own event loop inside the mouse move
    // below. The timer still fires in that loop, so the crossing and the release happen while the
    // drag is under way.
    QTimer::singleShot(100, [&] {
        for (QLineEdit* field : {rows[2]->nameField(), rows[2]->commandField()}) {
            for (int x : {4, field->width() / 2, field->width() - 4}) {
                QTest::mouseMove(field, QPoint(x, field->height() / 2));
                QTest::qWait(20);
            }
        }
        crossed = true;
        QTest::mouseRelease(rows[2]->commandField(), Qt::LeftButton, {}, rows[2]->commandField()->rect().center());
    });
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    // Three times the start distance puts the pointer clearly past the threshold at which Qt
    // treats a press and move as a drag.
    QTest::mouseMove(handle, handle->rect().center() + QPoint(0, 3 * QApplication::startDragDistance()));
    ASSERT_TRUE(pumpUntil([&] { return crossed; }));
    QTest::qWait(50);

    // Exactly one move is expected. The target is an insertion position, not a row index:
    // releasing over row 2 of three gives 3, the place after the last row.
    EXPECT_EQ(moves, (Moves{{{0}, 3}}));
    EXPECT_EQ(list, original);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index]->nameField()->text().toStdString(), original[index].name);
        EXPECT_EQ(rows[index]->commandField()->text().toStdString(), original[index].command);
    }
    EXPECT_EQ(section.draggedCommandID(), std::nullopt);
}

TEST(CommandRowDrag, APointerDragOverTheFieldsReordersAndLeavesThemAlone)
{
    testing::XvfbServer server;
    if (server.display.empty()) GTEST_SKIP() << server.failure;
    QTemporaryDir home;
    const std::string runtime = home.filePath(QStringLiteral("runtime")).toStdString();
    std::filesystem::create_directories(runtime);
    // The runtime directory is limited to its owner, as XDG_RUNTIME_DIR requires.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    SubprocessRequest request;
    // On Linux this link names the running binary, so the copy holds the same tests whatever path
    // or name it was started with.
    request.executable = std::filesystem::read_symlink("/proc/self/exe").string();
    request.arguments = {"--gtest_filter=CommandRowDragOnX11.*"};
    request.environment = {{"QT_QPA_PLATFORM", "xcb"},   {"DISPLAY", server.display},
                           {"HOME", home.path().toStdString()}, {"XDG_RUNTIME_DIR", runtime},
                           {"PATH", "/usr/bin:/bin"},     {"LC_ALL", "C.UTF-8"}};
    // Sanitized builds judge the copy as they judge this program.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) request.environment[name] = value;
    }
    request.timeLimit = std::chrono::seconds(90);
    const auto result = Subprocess::run(request);
    const std::string output = result.standardOutput + result.standardError;
    EXPECT_TRUE(result.succeeded()) << output;
    // A zero exit status is not enough: gtest also exits with zero when the filter matches nothing
    // or the test skips itself. Both cases report 0 passed tests, so the count of 1 proves that
    // the drag ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

} // namespace
} // namespace tandril
