/*
 * Checks the cards, rows, sections and icons of the command library, then the whole library view
 * and the detail pane around it. A test fills an Inputs value, hands it to the constructor or to
 * setInputs, and reads back widget state, drawn pixels or what the callbacks recorded. In the
 * tests of single widgets a click only calls a callback, and a changed state comes back in with
 * the next setInputs, so the test plays the owner's part. Functions such as display, consoleEdit
 * and reorderMove are static and are called without a widget. The tests on LibraryFixture share a
 * controller setup whose commands run until they are asked to stop.
 */
#include "app/dock/DockJobStatusController.h"
#include "app/launching/ToolSuggestionsStrip.h"
#include "app/ui/NamedColors.h"
#include "app/workspace/commands/CommandLibraryView.h"
#include "app/workspace/commands/CommandReorderDropDelegate.h"
#include "app/workspace/commands/CommandRunOutputAccumulator.h"
#include "app/workspace/commands/EditableCommandLibraryRow.h"
#include "app/workspace/commands/ToolLaunchIcon.h"
#include "app/workspace/commands/WorkspaceDetailView.h"

#include "app/workspace/AppTestSupport.h"
#include "app/workspace/DestructiveButtonLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::pumpUntil;

// Both identifiers are new on each call, so two commands with the same name and text are still
// different commands.
RepositoryCommand saved(const std::string& name, const std::string& command)
{
    return {Uuid::random(), Uuid::random(), name, command};
}

// The description comes before the source here, but DiscoveredTask takes the source first. Both
// are optional strings, so swapping them would compile and quietly change what a card shows.
DiscoveredTask task(TaskRunner runner, const std::string& name, std::optional<std::string> description = {},
                    std::optional<std::string> source = {})
{
    return {name, runner, std::string(rawValue(runner)) + " " + name, std::move(source), std::move(description)};
}

// Each call makes a run with a new identifier. A test that wants to continue a run changes the
// output of the snapshot it already has instead of making another one.
CommandRunSnapshot snapshot(CommandRunSnapshot::State state, bool consoleOpen = false, std::string output = {})
{
    CommandRunSnapshot run;
    run.id = Uuid::random();
    run.state = state;
    run.isConsoleOpen = consoleOpen;
    run.output = std::move(output);
    return run;
}

TEST(CommandRunCard, DisplayFollowsTheRunState)
{
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Build", "make build"};
    // Without a run the card offers to run, with no status and a closed console.
    auto display = CommandRunCard::display(inputs);
    EXPECT_TRUE(display.statusText.isEmpty());
    EXPECT_EQ(display.actionTitle, "Run");
    EXPECT_TRUE(display.prominent);
    EXPECT_FALSE(display.accentBorder);
    EXPECT_FALSE(display.consoleOpen);

    // An idle run records only that the console was opened. It has no output, so the console text
    // falls back to the command behind a "$ " prompt.
    inputs.run = snapshot(CommandRunSnapshot::Idle{}, true);
    display = CommandRunCard::display(inputs);
    EXPECT_EQ(display.actionTitle, "Run");
    EXPECT_TRUE(display.consoleOpen);
    EXPECT_EQ(display.consoleText, "$ make build");

    inputs.run = snapshot(CommandRunSnapshot::Running{}, true, "$ make build\nok\n");
    display = CommandRunCard::display(inputs);
    EXPECT_EQ(display.statusText, "Running");
    EXPECT_EQ(display.statusColor, CommandRunCard::Display::StatusColor::accent);
    // While the command runs the same button stops it, so it neither runs anything nor stands out
    // as the main action.
    EXPECT_FALSE(display.actionRuns);
    EXPECT_FALSE(display.prominent);
    EXPECT_TRUE(display.accentBorder);
    EXPECT_EQ(display.consoleText, "$ make build\nok\n");

    // Durations are rounded to one decimal: 2.46 becomes 2.5. Below, 59.96 becomes 60.0 and stays
    // in seconds, and a duration of 0 is still written out.
    inputs.run = snapshot(CommandRunSnapshot::Finished{true, 2.46});
    display = CommandRunCard::display(inputs);
    EXPECT_EQ(display.statusText, "Succeeded in 2.5 s");
    EXPECT_EQ(display.statusColor, CommandRunCard::Display::StatusColor::green);
    EXPECT_EQ(display.actionTitle, "Run Again");
    inputs.run = snapshot(CommandRunSnapshot::Finished{false, 0});
    EXPECT_EQ(CommandRunCard::display(inputs).statusText, "Failed after 0.0 s");
    inputs.run = snapshot(CommandRunSnapshot::Cancelled{59.96});
    EXPECT_EQ(CommandRunCard::display(inputs).statusText, "Stopped after 60.0 s");
    EXPECT_EQ(CommandRunCard::display(inputs).statusColor, CommandRunCard::Display::StatusColor::secondary);
}

TEST(CommandRunCard, ControlsCallTheirCallbacks)
{
    int runs = 0, stops = 0, toggles = 0;
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Build", "make build"};
    inputs.detail = "make build";
    inputs.runnerBadge = QStringLiteral("just");
    inputs.worktree.path = "/very/long/path/to/the/worktree";
    inputs.onRun = [&] { ++runs; };
    inputs.onStop = [&] { ++stops; };
    inputs.onToggleConsole = [&] { ++toggles; };
    // The card is never shown in this test. That is why the checks ask isHidden(), which tells
    // what the card decided, and not isVisible(), which would be false for each child of an
    // unshown window.
    CommandRunCard card(inputs);
    card.resize(500, 300);
    EXPECT_TRUE(card.badgeLabel()->isHidden()); // only below the header
    card.chevronButton()->click();
    // The chevron and the title both toggle the console, which makes two toggles, while the action
    // button runs because there is no run yet.
    card.titleButton()->click();
    card.actionButton()->click();
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(runs, 1);

    // The same card now gets a running command and its detail below the header. This brings up the
    // badge and turns the action button from run to stop.
    inputs.placesDetailBelowHeader = true;
    inputs.run = snapshot(CommandRunSnapshot::Running{}, true, "");
    card.setInputs(inputs);
    EXPECT_FALSE(card.badgeLabel()->isHidden());
    card.detailButton()->click();
    // The detail and the collapse button add two toggles to the earlier two. The console stays
    // open all the same, because the card shows what its inputs say and the callbacks here change
    // nothing in them.
    card.collapseButton()->click();
    card.actionButton()->click();
    EXPECT_EQ(toggles, 4);
    EXPECT_EQ(stops, 1);
    // The run has started but printed nothing, so the empty output is replaced by the prompt line,
    // as for an idle run.
    EXPECT_EQ(card.console()->toPlainText(), "$ make build");
    EXPECT_FALSE(card.consoleBlock()->isHidden());
}

// The console follows its run by small edits: new output is appended, what the run's cap cut
// is taken from the top, and only a text with nothing in common is set anew.
TEST(CommandRunCard, TheConsoleFollowsItsRunByEdits)
{
    using Edit = CommandRunCard::ConsoleEdit;
    const QString marker = QStringLiteral("[cut]\n");
    auto lines = [](int from, int to, const char* word = "line") {
        QString text;
        for (int i = from; i <= to; ++i) text += QStringLiteral("%1 %2\n").arg(word).arg(i);
        return text;
    };
    // Applies an edit the way the console has to. Both removal counts refer to the text shown
    // before the edit, so the end is chopped first and the start is cut from what remains, before
    // the marker and the new output are added.
    auto apply = [](QString text, const Edit& edit) {
        text.chop(edit.removedAtEnd);
        return edit.insertedAtStart + text.mid(edit.removedAtStart) + edit.appended;
    };
    const QString command = QStringLiteral("$ x\n");
    // Forty equal lines make many overlaps look right. A search that settles for the wrong one
    // would remove far more than the changed end.
    const QString ticks = QStringLiteral("tick\n").repeated(40);
    struct Case {
        const char* what;
        QString shown, text;
        std::optional<Edit> edit; // none: only the result counts
    };
    const Case cases[] = {
        {"output arrives", command, command + "ok\n", Edit{0, {}, 0, "ok\n"}},
        {"the end trims the last line break", command + "ok\n", command + "ok", Edit{0, {}, 1, {}}},
        {"a stop appends its text", command + "ok\n", command + "ok\n\nStopped.", Edit{0, {}, 0, "\nStopped."}},
        {"the first cut", command + lines(1, 20), marker + lines(11, 25),
         Edit{command.size() + lines(1, 10).size(), marker, 0, lines(21, 25)}},
        {"a later cut", marker + lines(11, 25), marker + lines(16, 30),
         Edit{marker.size() + lines(11, 15).size(), marker, 0, lines(26, 30)}},
        {"a cut that ends the run", marker + lines(11, 25), marker + lines(16, 25).chopped(1), std::nullopt},
        {"repetitive output changes at its end", marker + ticks, marker + ticks.chopped(5) + "tock\n",
         Edit{0, {}, 4, "ock\n"}},
        {"a run again", command + lines(1, 3), command, Edit{0, {}, lines(1, 3).size(), {}}},
        {"nothing in common", QStringLiteral("abc"), QStringLiteral("xyz"), Edit{0, {}, 3, "xyz"}},
        {"a cut with nothing left", command + lines(1, 3), marker + lines(50, 60, "other"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto edit = CommandRunCard::consoleEdit(c.shown, c.text, marker);
        // This must hold for each case, also where several edits would do. The exact edit is
        // compared only where the case names one.
        EXPECT_EQ(apply(c.shown, edit), c.text) << c.what;
        if (c.edit) {
            EXPECT_EQ(edit, *c.edit) << c.what << ": removes " << edit.removedAtStart << " at the start and "
                                     << edit.removedAtEnd << " at the end";
        }
    }
}

TEST(CommandRunCard, NewOutputKeepsTheConsolesSelectionAndTheCapItsSize)
{
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Serve", "serve"};
    std::string output = "$ serve\nfirst line\n";
    inputs.run = snapshot(CommandRunSnapshot::Running{}, true, output);
    CommandRunCard card(inputs);
    card.resize(500, 300);
    QTextCursor selection(card.console()->document());
    // The prompt "$ serve" and its line break take positions 0 to 7, so 8 to 13 selects "first".
    // Setting the whole text again would drop this selection.
    selection.setPosition(8);
    selection.setPosition(13, QTextCursor::KeepAnchor);
    card.console()->setTextCursor(selection);
    output += "second line\n";
    // The run carries its whole output each time, not just the new part. The card has to find out
    // by itself what was added.
    inputs.run->output = output;
    card.setInputs(inputs);
    EXPECT_EQ(card.console()->textCursor().selectedText(), "first");
    EXPECT_EQ(card.console()->toPlainText(), QString::fromStdString(output));

    // A stream far longer than the cap, delivered as the run model delivers it: no delivery sets
    // the whole console again, and it never holds more than the cap and the marker.
    const auto marker = CommandRunOutputAccumulator::earlierOutputRemovedMarker();
    const auto cap = static_cast<std::size_t>(CommandRunOutputAccumulator::maximumByteCount);
    qsizetype largestChange = 0;
    // Connected after the first deliveries, so only the changes of the long stream are measured.
    // Characters removed and added count together, since a full reset would show up as both.
    QObject::connect(card.console()->document(), &QTextDocument::contentsChange,
                     [&](int, int removed, int added) { largestChange = std::max<qsizetype>(largestChange, removed + added); });
    std::string delivered;
    for (int i = 0; i < 20000; ++i) {
        output += "line " + std::to_string(i) + "\n";
        // One delivery for each 50 lines, at i = 49, 99 and so on. The last one falls on i =
        // 19999, so the final output is delivered and can be compared below.
        if (i % 50 != 49) continue;
        // Past the cap only the last `cap` bytes are kept behind the marker, so the kept part may
        // begin in the middle of a line. The output is plain ASCII, which makes bytes and
        // characters the same number here.
        delivered = output.size() > cap ? marker + output.substr(output.size() - cap) : output;
        inputs.run->output = delivered;
        card.setInputs(inputs);
    }
    // Makes sure that the stream really went far past the cap. The lines add up to about 209,000
    // characters, and without this the cutting might never have been reached.
    ASSERT_GT(output.size(), 2 * cap);
    EXPECT_EQ(card.console()->toPlainText(), QString::fromStdString(delivered));
    // characterCount includes the document's closing paragraph separator, hence the 1 on top of
    // the cap and the marker.
    EXPECT_LE(card.console()->document()->characterCount(), static_cast<int>(cap + marker.size() + 1));
    // Fifty lines of at most 11 characters are 550 added, and about as many go from the top. The
    // limit leaves generous room above that.
    EXPECT_LT(largestChange, 4000);
}

// Output with CRLF line ends used to miscount the console's length: every delivery set the
// whole text again, and the user's selection was dropped.
TEST(CommandRunCard, NewOutputIsAppendedWhateverItsLineEnds)
{
    struct Case {
        const char* what;
        std::vector<std::string> deliveries; // each the run's whole output so far
    };
    const Case cases[] = {
        {"line feeds", {"$ serve\nfirst line\n", "$ serve\nfirst line\nsecond\n", "$ serve\nfirst line\nsecond\nthird\n"}},
        {"carriage returns and line feeds",
         {"$ serve\nfirst line\r\n", "$ serve\nfirst line\r\nsecond\r\n", "$ serve\nfirst line\r\nsecond\r\nthird\r\n"}},
        {"a pair split between deliveries",
         {"$ serve\nfirst line\r", "$ serve\nfirst line\r\nsecond\r", "$ serve\nfirst line\r\nsecond\r\nthird"}},
    };
    for (const auto& c : cases) {
        CommandRunCard::Inputs inputs;
        inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Serve", "serve"};
        // The card starts with the first delivery and the loop below sends it once more. An
        // unchanged output must not disturb the console either.
        inputs.run = snapshot(CommandRunSnapshot::Running{}, true, c.deliveries.front());
        CommandRunCard card(inputs);
        card.resize(500, 300);
        QTextCursor selection(card.console()->document());
        selection.setPosition(8);
        selection.setPosition(13, QTextCursor::KeepAnchor);
        card.console()->setTextCursor(selection);
        int removed = 0;
        // Keeps the largest removal of a single change. A reset would remove the whole text shown,
        // which is at least the prompt and the first line.
        QObject::connect(card.console()->document(), &QTextDocument::contentsChange,
                         [&](int, int charsRemoved, int) { removed = std::max(removed, charsRemoved); });
        for (const auto& output : c.deliveries) {
            inputs.run->output = output;
            card.setInputs(inputs);
        }
        EXPECT_EQ(card.console()->textCursor().selectedText(), "first") << c.what;
        // One character is allowed, so that a line break at the very end may be replaced when the
        // next delivery completes it.
        EXPECT_LE(removed, 1) << c.what << ": the console was set anew";
        QString shown = QString::fromStdString(c.deliveries.back());
        // The pairs have to be replaced before the single carriage returns. In the other order
        // each pair would turn into two line breaks.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        EXPECT_EQ(card.console()->toPlainText(), shown) << c.what;
    }
}

// The chevron is the drawn symbol in the secondary style, pointing down while the console is
// open; it was a text glyph.
TEST(CommandRunCard, TheChevronIsASymbolInTheSecondaryStyle)
{
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Build", "make build"};
    CommandRunCard card(inputs);
    QToolButton* chevron = card.chevronButton();
    // Draws the icon anew on each call at the size the button uses, so the images before and after
    // the console opens can be compared.
    auto drawn = [chevron] { return chevron->icon().pixmap(chevron->iconSize()).toImage(); };
    EXPECT_TRUE(chevron->text().isEmpty()) << chevron->text().toStdString();
    const QImage closed = drawn();
    ASSERT_FALSE(closed.isNull());
    // Looks for the most opaque pixel, because the edges of the symbol are blended and would not
    // give its colour reliably.
    QColor ink(0, 0, 0, 0);
    for (int y = 0; y < closed.height(); ++y) {
        for (int x = 0; x < closed.width(); ++x) {
            if (closed.pixelColor(x, y).alpha() > ink.alpha()) ink = closed.pixelColor(x, y);
        }
    }
    const QColor secondary = SharedColors::secondaryText();
    EXPECT_NEAR(ink.red(), secondary.red(), 12);
    EXPECT_NEAR(ink.green(), secondary.green(), 12);
    EXPECT_NEAR(ink.blue(), secondary.blue(), 12);
    EXPECT_EQ(chevron->toolTip(), "Show the console");

    // The run is idle, so the chevron turns because of the open console and not because something
    // runs.
    inputs.run = snapshot(CommandRunSnapshot::Idle{}, true);
    card.setInputs(inputs);
    EXPECT_TRUE(chevron->text().isEmpty());
    EXPECT_NE(drawn(), closed);
    EXPECT_EQ(chevron->toolTip(), "Hide the console");
}

TEST(CommandReorderDropDelegate, ReorderStep)
{
    const std::vector<Uuid> ids{Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
    using Move = CommandReorderDropDelegate::Move;
    // The target of a move is an insertion index in the list as it was before the move. Dragging
    // the first onto the last of four goes down, past the row it is over, so the index is 3 + 1 =
    // 4. Dragging the last onto the second goes up and takes its place, index 1.
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(ids[0], ids[3], ids), (Move{0, 4}));
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(ids[3], ids[1], ids), (Move{3, 1}));
    // There is no move when a row is over itself, when nothing is dragged, or when either
    // identifier is not in the list.
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(ids[2], ids[2], ids), std::nullopt);
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(std::nullopt, ids[2], ids), std::nullopt);
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(Uuid::random(), ids[2], ids), std::nullopt);
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(ids[0], Uuid::random(), ids), std::nullopt);
    const std::vector<Uuid> twice{ids[0], ids[1], ids[0]};
    // With an identifier listed twice the first one counts. The row at 1 moves up to 0, and not
    // down past the second match at 2, which would give 3.
    EXPECT_EQ(CommandReorderDropDelegate::reorderMove(ids[1], ids[0], twice), (Move{1, 0}));
}

TEST(CommandsSection, RowBindingByIdentifier)
{
    // The two commands agree in name and text, so only the identifier can tell which of them a row
    // edits.
    const auto a = saved("same", "echo");
    const auto b = saved("same", "echo");
    const std::vector<RepositoryCommand> list{a, b};
    auto edited = b;
    edited.command = "echo b";
    const auto written = CommandsSection::writeRow(list, b, edited);
    EXPECT_EQ(written[0], a);
    EXPECT_EQ(written[1], edited);
    const auto gone = saved("gone", "x");
    // A row can outlive its command for a moment. Reading then gives back the row's own copy, and
    // writing leaves the list as it is, so a late edit does not bring a deleted command back.
    EXPECT_EQ(CommandsSection::readRow(list, gone), gone);
    EXPECT_EQ(CommandsSection::writeRow(list, gone, saved("y", "y")), list);
}

TEST(CommandsSection, ContentModesAndAdding)
{
    std::vector<std::string> calls;
    CommandsSection::Inputs inputs;
    inputs.setEditingCommands = [&](bool on) { calls.push_back(on ? "edit on" : "edit off"); };
    inputs.onAddCommand = [&] { calls.push_back("add"); };
    CommandsSection section(inputs);
    EXPECT_EQ(section.currentContent(), CommandsSection::Content::emptyState);
    section.emptyStateAddButton()->click();
    // The order matters: editing is switched on before the command is added, so the new command
    // appears in a list that can be edited.
    EXPECT_EQ(calls, (std::vector<std::string>{"edit on", "add"}));

    // With tasks to show below, the large empty page gives way to a small add area.
    inputs.tasksAreEmpty = false;
    section.setInputs(inputs);
    EXPECT_EQ(section.currentContent(), CommandsSection::Content::compactAdd);

    const auto blankName = saved("   ", "npm test");
    inputs.commands = {saved("Build", "make"), blankName, saved("Lint", "make lint")};
    inputs.isEditingCommands = true;
    section.setInputs(inputs);
    EXPECT_EQ(section.currentContent(), CommandsSection::Content::cards);
    // A name of blanks counts as no name, and the card is titled with the command text instead.
    EXPECT_EQ(section.card(blankName.id)->inputs().command.name, "npm test");
    EXPECT_EQ(section.footerLabel()->text(), "3 saved");
    EXPECT_EQ(section.modeButton()->text(), "Done");
    calls.clear();
    section.listAddButton()->click();
    // The list is being edited already, so this button only adds and does not switch the mode
    // again.
    EXPECT_EQ(calls, std::vector<std::string>{"add"});
    EXPECT_EQ(section.rows().size(), 3u);
}

TEST(CommandsSection, AShortListIsAsTallAsItsCardsNotAsTheEmptyPage)
{
    CommandsSection::Inputs inputs;
    CommandsSection section(inputs);
    // The empty page claims at least 240. This is the height that must not linger once the section
    // changes to cards.
    EXPECT_GE(section.content()->minimumSizeHint().height(), 240);
    inputs.commands = {saved("Build", "make")};
    section.setInputs(inputs);
    ASSERT_EQ(section.currentContent(), CommandsSection::Content::cards);
    // The pages share one stack, and a stack usually takes the size of its largest page. The
    // section has to leave the hidden empty page out, or a single card would stand above a gap.
    EXPECT_LT(section.content()->minimumSizeHint().height(), 240);
    EXPECT_LT(section.content()->sizeHint().height(), 240);
}

TEST(EditableCommandLibraryRow, EditsReorderingAndDeletion)
{
    // This list stands for the owner's data and is replaced by setCommands. The section keeps the
    // commands it was given, because the test does not pass the list back through setInputs.
    std::vector<RepositoryCommand> list{saved("A", "a"), saved("B", "b"), saved("C", "c")};
    std::vector<std::pair<std::set<std::size_t>, std::size_t>> moves;
    int deleted = 0;
    CommandsSection::Inputs inputs;
    inputs.commands = list;
    inputs.isEditingCommands = true;
    inputs.setCommands = [&](std::vector<RepositoryCommand> commands) { list = std::move(commands); };
    inputs.onMoveCommands = [&](const std::set<std::size_t>& from, std::size_t to) { moves.emplace_back(from, to); };
    inputs.onDeleteCommand = [&](const RepositoryCommand&) { ++deleted; };
    CommandsSection section(inputs);
    auto rows = section.rows();
    ASSERT_EQ(rows.size(), 3u);

    rows[1]->commandField()->setText("b2");
    // QLineEdit sends textEdited only for the user's typing, not for setText, so the test sends
    // the signal itself.
    emit rows[1]->commandField()->textEdited("b2");
    EXPECT_EQ(list[1].command, "b2");
    EXPECT_EQ(list[0].command, "a");

    // A drag that carries another text (from outside) moves nothing; the recorded one does.
    section.setDraggedCommandID(list[0].id);
    rows[2]->dragEntered(QStringLiteral("some text"));
    EXPECT_TRUE(moves.empty());
    // The dragged text has to be the identifier that was recorded when the drag began. Entering
    // the third row with the first command gives the insertion index 2 + 1 = 3.
    rows[2]->dragEntered(QString::fromStdString(list[0].id.toString()));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, std::set<std::size_t>{0});
    EXPECT_EQ(moves[0].second, 3u);
    rows[2]->dropped();
    // Dropping clears the recorded command, so a later drag from elsewhere cannot move it by
    // mistake.
    EXPECT_EQ(section.draggedCommandID(), std::nullopt);

    rows[0]->deleteButton()->click();
    // The question does not block: click() returns while it is open, and the row gives access to
    // it until it is answered.
    ASSERT_NE(rows[0]->confirmation(), nullptr);
    EXPECT_EQ(rows[0]->confirmation()->text(), QString::fromUtf8("Delete “A”?"));
    EXPECT_TRUE(testing::drawsOnlyItsDestructiveButtonRed(rows[0]->confirmation()));
    rows[0]->confirmation()->reject();
    EXPECT_EQ(deleted, 0);
    // Return answers Cancel, wherever the alert's keyboard focus is.
    rows[0]->deleteButton()->click();
    QMessageBox* asked = rows[0]->confirmation();
    // In a window that is not active no widget may have the focus. The key then goes to the
    // message box itself.
    QTest::keyClick(asked->focusWidget() ? asked->focusWidget() : static_cast<QWidget*>(asked), Qt::Key_Return);
    EXPECT_EQ(deleted, 0);
    // An answered question is let go of, so the next click on delete asks anew.
    EXPECT_EQ(rows[0]->confirmation(), nullptr);
    rows[0]->deleteButton()->click();
    auto* confirmation = rows[0]->confirmation();
    for (auto* button : confirmation->buttons()) {
        // The button is found by its role, so the test does not depend on its text or its place.
        // Only this answer reaches onDeleteCommand.
        if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    }
    EXPECT_EQ(deleted, 1);

    // Name and command are both trimmed. The title is the name, or the command if the name is
    // blank, or a fixed text if both are.
    EXPECT_EQ(EditableCommandLibraryRow::displayTitle(saved("  ", " make ")), "make");
    EXPECT_EQ(EditableCommandLibraryRow::displayTitle(saved(" ", "")), "Untitled Command");
}

// A long detail below the header wraps onto as many lines as it needs and is shown whole.
TEST(CommandRunCard, ALongDetailBelowTheHeaderGetsTheHeightOfAllItsLines)
{
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "e2e", "npm run e2e"};
    inputs.detail = "playwright test --project=chromium --project=firefox --reporter=line --retries=2 --workers=4 "
                    "--grep-invert @slow tests/e2e/checkout tests/e2e/cart tests/e2e/account";
    inputs.detailUsesMonospacedFont = true;
    inputs.placesDetailBelowHeader = true;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* card = new CommandRunCard(inputs);
    layout->addWidget(card);
    // The stretch takes up the spare height of the host. Without it the card would be stretched,
    // and its detail might be tall enough by accident.
    layout->addStretch();
    host.resize(380, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* detail = card->detailButton()->findChild<QLabel*>();
    ASSERT_TRUE(detail);
    // Makes sure that the text really needs more than two lines at this width, or the height
    // checks below would prove nothing.
    ASSERT_GT(detail->heightForWidth(detail->width()), 2 * detail->fontMetrics().lineSpacing()) << "wraps";
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    // The label lies inside a button, which has to grow with it, and the card in turn has to hold
    // the button. A missing step at any of the three levels would cut the last lines.
    EXPECT_GE(card->detailButton()->height(), detail->height());
    EXPECT_LE(card->detailButton()->geometry().bottom(), card->height());
}

// The open console lies inside the card's outline, its text 14 from the sides, and the card
// casts a faint shadow below itself.
TEST(CommandRunCard, TheConsoleStaysInsideTheOutlineAndTheCardCastsAShadow)
{
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Build", "make build"};
    inputs.detail = "make build";
    inputs.backgroundColor = Qt::white;
    inputs.worktree.path = "/w/app";
    inputs.run = snapshot(CommandRunSnapshot::Running{}, true, "building\n");
    QWidget host;
    // The host paints a known light grey, so that the pixels around the card have a fixed colour
    // to compare the shadow with.
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    host.setPalette(palette);
    auto* layout = new QVBoxLayout(&host);
    auto* card = new CommandRunCard(inputs);
    layout->addWidget(card);
    host.resize(500, 360);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // The outline, up to 1.5 wide, runs along the card's edge; nothing of the console covers it.
    const QRect console = card->consoleBlock()->geometry();
    EXPECT_GE(console.left(), 2);
    // right() and bottom() are the last column and row inside. A limit of width - 3 therefore
    // leaves columns width - 2 and width - 1 free, the same two that `left() >= 2` leaves on the
    // other side.
    EXPECT_LE(console.right(), card->width() - 3);
    EXPECT_LE(console.bottom(), card->height() - 3);
    const QPlainTextEdit* text = card->console();
    // The distance is made of two parts: the document's own margin of 10, and 4 by which the
    // viewport is set in from the text edit's side.
    EXPECT_EQ(text->viewport()->geometry().left() + text->document()->documentMargin(), 14);
    EXPECT_EQ(text->document()->documentMargin(), 10);

    const QImage image = host.grab().toImage();
    // Both samples lie on the card's middle line. This one is in the card's second-last row, the
    // other just below the card, on the bare host.
    const QPoint below = card->mapTo(&host, QPoint(card->width() / 2, card->height() - 2));
    const QColor shadow = image.pixelColor(below);
    const QColor window = image.pixelColor(card->mapTo(&host, QPoint(card->width() / 2, card->height() + 4)));
    EXPECT_LT(shadow.lightness(), window.lightness());
}

// A finished launch shows its mark in the system's green or red, and a saved command's delete
// button its minus in red; none in the icon theme's own colours.
TEST(CommandLibraryColours, StatusSymbolsAndTheDeleteIconAreTinted)
{
    WorkspaceTool tool;
    tool.name = "Editor";
    ToolLaunchIcon icon(tool, ToolLaunchSnapshot::Succeeded{});
    auto shown = [&icon] {
        auto* label = qobject_cast<QLabel*>(icon.findChild<QStackedLayout*>()->currentWidget());
        // Gives a null image if the page on top is no label. The checks for a valid ink then stop
        // the test instead of reading through a null pointer.
        return label ? label->pixmap().toImage() : QImage();
    };
    const QColor succeeded = testing::inkOf(shown());
    ASSERT_TRUE(succeeded.isValid());
    // The colour is judged by how far green stands above the other channels, since the exact shade
    // of the system's green may differ.
    EXPECT_GT(succeeded.green(), succeeded.red() + 60) << succeeded.name().toStdString();
    EXPECT_GT(succeeded.green(), succeeded.blue() + 60) << succeeded.name().toStdString();
    icon.setInputs(tool, ToolLaunchSnapshot::Failed{"gone"});
    const QColor failed = testing::inkOf(shown());
    ASSERT_TRUE(failed.isValid());
    EXPECT_GT(failed.red(), failed.green() + 100) << failed.name().toStdString();

    const RepositoryCommand command = saved("Build", "make");
    // The row does not own its command: it reads it through the first function and hands edits to
    // the second, which does nothing here.
    EditableCommandLibraryRow row({[command] { return command; }, [](const RepositoryCommand&) {}});
    const QColor minus = testing::inkOf(row.deleteButton()->icon().pixmap(16, 16).toImage());
    ASSERT_TRUE(minus.isValid());
    EXPECT_GT(minus.red(), minus.green() + 100) << minus.name().toStdString();
}

TEST(TaskLibrarySection, CardsOfTasks)
{
    TaskLibrarySection::Inputs inputs;
    // The three tasks take the three sources of a card's detail in turn: a description, else the
    // source text, else the command. A description of blanks counts as none, so the first falls
    // through to its source, which is trimmed to "cargo build".
    inputs.tasks = {task(TaskRunner::just, "build", std::string("  \n"), std::string(" cargo build ")),
                    task(TaskRunner::npm, "lint", std::string("Lint all")), task(TaskRunner::make, "bare")};
    inputs.tasks[2].command = " make bare ";
    TaskLibrarySection section(inputs);
    EXPECT_EQ(section.countLabel()->text(), "3 detected");
    const auto first = TaskLibrarySection::cardInputs(inputs.tasks[0], inputs);
    EXPECT_EQ(first.detail, "cargo build");
    EXPECT_TRUE(first.detailUsesMonospacedFont);
    EXPECT_EQ(first.runnerBadge, QStringLiteral("just"));
    EXPECT_FALSE(first.run);
    const auto second = TaskLibrarySection::cardInputs(inputs.tasks[1], inputs);
    EXPECT_EQ(second.detail, "Lint all");
    // A description is prose and keeps the ordinary font. Only code, like the source above, is set
    // in the monospaced one.
    EXPECT_FALSE(second.detailUsesMonospacedFont);
    // The last resort is the command just as it is, with its blanks.
    EXPECT_EQ(TaskLibrarySection::cardInputs(inputs.tasks[2], inputs).detail, " make bare ");
    EXPECT_EQ(section.cards().size(), 3u);
}

TEST(ToolLaunchIcon, ContentPerState)
{
    WorkspaceTool tool;
    tool.name = "Editor";
    ToolLaunchIcon icon(tool, std::nullopt);
    EXPECT_EQ(icon.size(), QSize(17, 17));
    EXPECT_EQ(icon.currentContent(), ToolLaunchIcon::Content::toolIcon);
    icon.setInputs(tool, ToolLaunchSnapshot::Running{});
    EXPECT_EQ(icon.currentContent(), ToolLaunchIcon::Content::progress);
    // The failure has no message, and the mark must appear all the same: the state decides, not
    // the text.
    icon.setInputs(tool, ToolLaunchSnapshot::Failed{""});
    EXPECT_EQ(icon.currentContent(), ToolLaunchIcon::Content::failed);
    // The square keeps its size through the states, so the name beside it does not jump when a
    // launch starts or ends.
    EXPECT_EQ(icon.size(), QSize(17, 17));
}

// Unlike a runner that ends at once, this one keeps a command running until its stop token is set,
// so a test can look at a running state for as long as it likes. A test that starts a run has to
// stop it to see it end. The folder comes first because the controller's settings file lies in it.
struct LibraryFixture : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    DockJobStatusController controller{
        scheduler, DockJobRenderer::testValue(),
        [](const RunnableCommand& c, const Repository&, const WorktreeSnapshot&, const TerminalSettings&,
           const CommandRunModel::OutputHandler&, std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return ToolLaunchResult(c.name, ToolLaunchResult::Kind::success, "");
        },
        std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat)};
    Repository repository = [] {
        Repository r;
        r.id = Uuid::random();
        r.name = "app";
        return r;
    }();
    WorktreeSnapshot worktree{"/w/app/main", "main", std::nullopt, {}, true};
};

TEST_F(LibraryFixture, ToolStatesBelongToTheirWorktree)
{
    CommandLibraryView::Inputs inputs;
    inputs.worktree = worktree;
    WorkspaceTool tool;
    tool.id = Uuid::random();
    tool.name = "Editor";
    inputs.tools = {tool};
    // The launch belongs to the same tool but to another worktree. It must not show here, so the
    // tool still counts as ready.
    inputs.toolLaunches[tool.id] = {Uuid::random(), "/w/app/other", ToolLaunchSnapshot::Running{}};
    EXPECT_EQ(CommandLibraryView::launchState(tool, inputs), std::nullopt);
    EXPECT_EQ(CommandLibraryView::launchHelp(tool, inputs), "Open Editor in this worktree");
    EXPECT_EQ(CommandLibraryView::launchStatus(tool, inputs), "Ready");
    // A worktree is identified by its path. With the path of the shown worktree the same launch
    // now applies, and the button is disabled so that it cannot be started twice.
    inputs.toolLaunches[tool.id].worktreeID = worktree.path;
    CommandLibraryView view(controller, nullptr, inputs);
    EXPECT_FALSE(view.toolButtons().at(0)->isEnabled());
    EXPECT_EQ(view.toolButtons().at(0)->toolTip(), QString::fromUtf8("Opening Editor…"));
    inputs.toolLaunches[tool.id].state = ToolLaunchSnapshot::Failed{"no such program"};
    view.setInputs(inputs);
    // A failed launch can be tried again, so the button is enabled. The reason goes into the
    // tooltip, and the accessible description says only that it failed.
    EXPECT_TRUE(view.toolButtons().at(0)->isEnabled());
    EXPECT_EQ(view.toolButtons().at(0)->toolTip(), "no such program");
    EXPECT_EQ(view.toolButtons().at(0)->accessibleDescription(), "Failed to open");
    EXPECT_TRUE(view.configureButton()->text().isEmpty());

    // With neither tools nor suggestions a sentence explains the empty strip. The configure button
    // then shows its title, while beside tools it has no text.
    inputs.tools.clear();
    view.setInputs(inputs);
    EXPECT_TRUE(view.toolButtons().empty());
    EXPECT_FALSE(view.toolsEmptySummary()->isHidden());
    EXPECT_TRUE(view.suggestionsStrip()->isHidden());
    EXPECT_FALSE(view.configureButton()->text().isEmpty());

    ToolSuggestion suggestion;
    suggestion.name = "Code";
    suggestion.bundleIdentifier = "code.desktop";
    inputs.toolSuggestions = {suggestion};
    // Suggestions take the place of the sentence, so the two are never shown together in these
    // states.
    view.setInputs(inputs);
    EXPECT_TRUE(view.toolsEmptySummary()->isHidden());
    EXPECT_FALSE(view.suggestionsStrip()->isHidden());
    EXPECT_FALSE(view.configureButton()->text().isEmpty());
    inputs.tools = {tool};
    view.setInputs(inputs);
    // The suggestion is still in the inputs, but a configured tool outweighs it.
    EXPECT_TRUE(view.suggestionsStrip()->isHidden());
}

TEST_F(LibraryFixture, TasksSectionAndLayouts)
{
    CommandLibraryView::Inputs inputs;
    inputs.worktree = worktree;
    CommandLibraryView view(controller, nullptr, inputs);
    view.resize(700, 500);
    view.show();
    EXPECT_TRUE(view.tasksSection()->isHidden());
    inputs.tasks = {task(TaskRunner::make, "build")};
    view.setInputs(inputs);
    EXPECT_FALSE(view.tasksSection()->isHidden());
    // Tasks known before loading has finished are shown but cannot be used. They become usable
    // once tasksAreLoaded is set.
    EXPECT_FALSE(view.tasksSection()->isEnabled());
    inputs.tasksAreLoaded = true;
    view.setInputs(inputs);
    EXPECT_TRUE(view.tasksSection()->isEnabled());
    inputs.isEditingCommands = true;
    view.setInputs(inputs);
    EXPECT_TRUE(view.isShowingEditLayout());
}

TEST_F(LibraryFixture, RevealsARequestedConsoleOnceTheTasksAreLoaded)
{
    CommandLibraryView::Inputs inputs;
    inputs.worktree = worktree;
    // Twelve cards are far taller than the window of 400, which puts the wanted task out of sight.
    // Only scrolling can reveal it.
    for (int i = 0; i < 12; ++i) inputs.commands.push_back(saved("Command " + std::to_string(i), "echo"));
    const auto wanted = task(TaskRunner::just, "deploy");
    inputs.tasks = {wanted};
    const RunnableCommand runnable(RunnableCommand::ID::discoveredTask(wanted.id()), wanted.name, wanted.command);
    // Toggling the console creates a record for the command without starting it. The lookup below
    // relies on that, since at() throws for an unknown key.
    controller.commandRunner().toggleConsole(runnable, worktree);
    const auto& run = controller.commandRunner().runs().at({runnable.id, worktree.path});
    // The request is made before there is a view, as when it comes from outside the window. The
    // view has to find it when it is built.
    controller.setConsoleToReveal(DockJobStatus::Job{run.key(), run.id, "deploy", "main"});

    CommandLibraryView view(controller, nullptr, inputs);
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(controller.consoleToReveal()); // tasks not loaded: kept
    inputs.tasksAreLoaded = true;
    view.setInputs(inputs);
    // The request is used up once it has been carried out, so a later update does not scroll the
    // view again.
    EXPECT_FALSE(controller.consoleToReveal());
    EXPECT_GT(view.normalScrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(LibraryFixture, TheCompactAddAreaIsItsButtonWithEightAboveAndBelow)
{
    CommandLibraryView::Inputs inputs;
    inputs.worktree = worktree;
    inputs.repository = repository;
    inputs.tasks = {task(TaskRunner::just, "build"), task(TaskRunner::make, "lint")};
    inputs.tasksAreLoaded = true;
    CommandLibraryView view(controller, nullptr, inputs);
    view.resize(700, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QPushButton* add = nullptr;
    for (auto* button : view.findChildren<QPushButton*>()) {
        // Other pages may hold a button with the same text, so only the visible one is taken.
        if (button->isVisible() && button->text() == "Add Command") add = button;
    }
    ASSERT_NE(add, nullptr);
    // The area is the stack that holds the add button's page.
    QWidget* area = add->parentWidget()->parentWidget();
    // Guards the step up by two parents: if the widgets were nested differently, the distances
    // below would be measured in the wrong area.
    ASSERT_NE(qobject_cast<QStackedWidget*>(area), nullptr);
    const QRect button(add->mapTo(area, QPoint(0, 0)), add->size());
    EXPECT_EQ(button.top(), 8);
    // bottom() is the last row inside the button, so the 1 is taken off. A button 24 high at 8
    // ends at row 31, and in an area of 40 that leaves 40 - 31 - 1 = 8.
    EXPECT_EQ(area->height() - button.bottom() - 1, 8);
}

// A narrow detail pane wraps the empty tools sentence; it was cut off at the configure button.
TEST_F(LibraryFixture, TheEmptyToolsSentenceWrapsInANarrowPane)
{
    CommandLibraryView::Inputs inputs;
    inputs.worktree = worktree;
    inputs.repository = repository;
    CommandLibraryView view(controller, nullptr, inputs);
    view.resize(520, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QLabel* summary = view.toolsEmptySummary();
    ASSERT_TRUE(summary->isVisible());
    const QFontMetrics metrics(summary->font());
    // Makes sure that the sentence does not fit on one line at this width, as otherwise no
    // wrapping would be needed.
    ASSERT_LT(summary->width(), metrics.horizontalAdvance(summary->text())) << "the pane is not narrow enough";
    // A label that does not wrap has no height for a width: its sentence runs on under the button.
    const int needed = summary->heightForWidth(summary->width());
    // More than one line of text is needed, and the label below has to have got at least that
    // height from its layout.
    EXPECT_GT(needed, metrics.height());
    EXPECT_GE(summary->height(), needed);
}

TEST_F(LibraryFixture, DetailPaneRunsThroughTheOneRunModel)
{
    // The underscore keeps the name apart from Qt's `signals` macro.
    std::vector<std::pair<std::string, std::string>> signals_;
    WorkspaceDetailView pane(
        controller, nullptr,
        [&](const std::string& name, const std::map<std::string, std::string>& payload) {
            // Looking up "kind" with at() throws if a signal comes without it, so a missing entry
            // cannot pass unnoticed.
            signals_.emplace_back(name, payload.at("kind"));
        },
        [](QWidget* parent) { return new QLabel(QStringLiteral("suggestions"), parent); });
    WorkspaceDetailView::Inputs inputs;
    EXPECT_EQ(pane.currentContent(), WorkspaceDetailView::Content::emptyState);
    EXPECT_EQ(pane.emptyStateTitle()->text(), "Select a Worktree");
    inputs.showsAddRepositoryAction = true;
    // Still no worktree, but with the add-repository action the pane shows the widget made by the
    // factory above instead of the plain empty page.
    pane.setInputs(inputs);
    EXPECT_EQ(pane.currentContent(), WorkspaceDetailView::Content::suggestions);

    inputs.context = WorkspaceDetailView::Context{repository, worktree};
    // The name is empty on purpose, to see further down that the run is recorded under its command
    // text.
    const auto command = saved("", "make test");
    inputs.commands = {command};
    const auto justBuild = task(TaskRunner::just, "build");
    const auto makeBuild = task(TaskRunner::make, "build");
    inputs.tasks = {justBuild, makeBuild};
    inputs.tasksAreLoaded = true;
    pane.setInputs(inputs);
    ASSERT_EQ(pane.currentContent(), WorkspaceDetailView::Content::library);

    // The pane fills these inputs with its own callbacks. Calling them directly goes the same way
    // as a click in the library, without searching for the buttons.
    auto library = pane.libraryInputs();
    library.onRunCommand(command);
    ASSERT_EQ(signals_.size(), 1u);
    EXPECT_EQ(signals_[0], (std::pair<std::string, std::string>{"commandRun", "command"}));
    // A run is found by the command's identifier together with the worktree's path, so the same
    // command can run separately in two worktrees.
    const CommandRunKey commandKey{RunnableCommand(command).id, worktree.path};
    ASSERT_TRUE(controller.commandRunner().runs().contains(commandKey));
    EXPECT_EQ(controller.commandRunner().runs().at(commandKey).commandName, "make test");
    library.onStopCommand(command);
    library.onToggleCommandConsole(command);
    // Only starting a command sends a signal. Stopping it and opening its console leave the count
    // at one.
    EXPECT_EQ(signals_.size(), 1u);

    library.onRunTask(justBuild);
    EXPECT_EQ(signals_.back().second, "task.just");
    const auto runs = controller.commandRunner().runsForWorktree(worktree);
    EXPECT_TRUE(runs.contains(RunnableCommand::ID::discoveredTask(justBuild.id())));
    // The tasks share the name "build" but have different runners. Their identifiers differ, so
    // running one must not mark the other.
    EXPECT_FALSE(runs.contains(RunnableCommand::ID::discoveredTask(makeBuild.id())));
    // The pane hears of run changes through the event loop, so the test has to let it turn. The
    // two runs are the command's, which was started first, and the task's.
    EXPECT_TRUE(pumpUntil([&] { return pane.library()->inputs().commandRuns.size() == 2; }));
    library.onStopTask(justBuild);
    // The runner above ends only when stopped. Waiting until no worktree has a running command
    // shows that both stops arrived and leaves nothing running at the end of the test.
    EXPECT_TRUE(pumpUntil([&] { return controller.commandRunner().runningWorktreeIDs().empty(); }));
}

} // namespace
} // namespace tandril
