/*
 * Builds the widgets of the commands section once and then fills them from inputs_, which holds
 * the commands, their runs and the callbacks. setInputs replaces all of it and renders the texts,
 * the page, the cards and the editable rows; setCommandRuns is the shorter path for run changes
 * and touches cards alone. Edits in a row go the other way: writeRow changes the section's own
 * list, which is then passed out through a callback. The five top-level pieces are made without a
 * parent, for the owner to place.
 */
#include "app/workspace/commands/CommandsSection.h"

#include "app/ui/AppText.h"
#include "app/ui/CallbackCopy.h"
#include "app/ui/FocusHold.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/commands/KeyedWidgets.h"
#include "app/workspace/commands/LibraryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tandril {

RepositoryCommand CommandsSection::readRow(const std::vector<RepositoryCommand>& list, const RepositoryCommand& own)
{
    // Matched by ID, so a row finds its command after a move or an edit. If the command is gone,
    // the row gets back the copy it was made with.
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == own.id; });
    return found == list.end() ? own : *found;
}

std::vector<RepositoryCommand> CommandsSection::writeRow(std::vector<RepositoryCommand> list,
                                                         const RepositoryCommand& own, const RepositoryCommand& value)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == own.id; });
    // An unknown ID leaves the list as it was, so a late write from a row whose command was
    // deleted does not bring the command back.
    if (found != list.end()) *found = value;
    return list;
}

CommandRunCard::Inputs CommandsSection::cardInputs(const RepositoryCommand& command, const Inputs& inputs)
{
    CommandRunCard::Inputs card;
    card.command = RunnableCommand(command);
    card.detail = QString::fromStdString(command.command);
    card.detailUsesMonospacedFont = true;
    card.placesDetailBelowHeader = false;
    card.backgroundColor = namedColor(QStringLiteral("CardBackground"));
    card.worktree = inputs.worktree;
    // A command without a stored run leaves card.run at its default.
    if (auto run = inputs.commandRuns.find(card.command.id); run != inputs.commandRuns.end()) card.run = run->second;
    // The callbacks and the command are captured by value, so a card's handlers do not depend on
    // inputs_, which may be replaced while the card lives.
    card.onRun = [callback = inputs.onRunCommand, command] { callback(command); };
    card.onStop = [callback = inputs.onStopCommand, command] { callback(command); };
    card.onToggleConsole = [callback = inputs.onToggleCommandConsole, command] { callback(command); };
    return card;
}

CommandsSection::Content CommandsSection::content(const Inputs& inputs)
{
    if (!inputs.commands.empty()) return Content::cards;
    // Without commands, the large empty page appears only when there are no tasks either;
    // otherwise a small add button is enough.
    return inputs.tasksAreEmpty ? Content::emptyState : Content::compactAdd;
}

CommandsSection::CommandsSection(Inputs inputs, QObject* parent) : QObject(parent)
{
    // Header: title, spacer, Edit or Done.
    header_ = new QWidget;
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerTitle_ = libraryLabel(appText("commandsTitle"), 13, QFont::DemiBold, QColor(), header_);
    headerLayout->addWidget(headerTitle_);
    headerLayout->addStretch(1);
    modeButton_ = new QPushButton(header_);
    // The handlers here read inputs_ at the click, so they use the latest callbacks and need no
    // reconnecting after setInputs.
    connect(modeButton_, &QPushButton::clicked, this, [this] { inputs_.setEditingCommands(!inputs_.isEditingCommands); });
    headerLayout->addWidget(modeButton_);

    // Normal-mode content.
    content_ = new QStackedWidget;
    cardsPage_ = new QWidget;
    cardsLayout_ = new QVBoxLayout(cardsPage_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(8);
    // render and currentContent cast between Content and the index in this stack, so the pages
    // must be added in the order of the enum's values: a page put in between would show the wrong
    // content.
    content_->addWidget(cardsPage_);
    auto* compactPage = new QWidget;
    auto* compactLayout = new QHBoxLayout(compactPage);
    compactLayout->setContentsMargins(0, 8, 0, 8);
    compactAdd_ = new QPushButton(escapedMnemonics(appText("commandAddAction")), compactPage);
    connect(compactAdd_, &QPushButton::clicked, this, [this] { addCommand(); });
    compactLayout->addStretch(1);
    compactLayout->addWidget(compactAdd_);
    compactLayout->addStretch(1);
    content_->addWidget(compactPage);
    auto* emptyPage = new QWidget;
    emptyPage_ = emptyPage;
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(emptyPage);
    emptyIcon->setPixmap(symbolIcon(QStringLiteral("terminal")).pixmap(32, 32));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto* emptyTitle = libraryLabel(appText("commandsEmptyTitle"), 15, QFont::DemiBold, QColor(), emptyPage);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyDescription =
        libraryLabel(appText("commandsEmptyDescription"), 12,
                     QFont::Normal, SharedColors::secondaryText(), emptyPage);
    emptyDescription->setAlignment(Qt::AlignCenter);
    emptyDescription->setWordWrap(true);
    emptyLayout->addWidget(emptyDescription);
    emptyAdd_ = new QPushButton(escapedMnemonics(appText("commandAddAction")), emptyPage);
    connect(emptyAdd_, &QPushButton::clicked, this, [this] { addCommand(); });
    emptyLayout->addWidget(emptyAdd_, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    content_->addWidget(emptyPage);

    // Edit-mode pieces.
    note_ = new QWidget;
    note_->setObjectName(QStringLiteral("RepositoryCommandsNote"));
    note_->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the border and background are not inherited by the
    // labels inside it.
    note_->setStyleSheet(QStringLiteral("#RepositoryCommandsNote { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(namedColor(QStringLiteral("WarningBackground")).name(QColor::HexArgb),
                                  namedColor(QStringLiteral("WarningBorder")).name(QColor::HexArgb)));
    auto* noteLayout = new QHBoxLayout(note_);
    noteLayout->setContentsMargins(12, 12, 12, 12);
    noteLayout->setSpacing(8);
    auto* warning = new QLabel(note_);
    warning->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(14, 14));
    noteLayout->addWidget(warning);
    noteLabel_ = libraryLabel(QString(), 12, QFont::Normal, namedColor(QStringLiteral("WarningText")), note_);
    noteLabel_->setWordWrap(true);
    noteLayout->addWidget(noteLabel_, 1);

    editableList_ = new QWidget;
    auto* listLayout = new QVBoxLayout(editableList_);
    listLayout->setContentsMargins(12, 2, 18, 2);
    listLayout->setSpacing(8);
    // The rows have a layout of their own, so renderRows can add, move and remove them without
    // touching the add button and the stretch below.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(8);
    listLayout->addLayout(rowsLayout_);
    listAdd_ = new QPushButton(symbolIcon(QStringLiteral("plus")), escapedMnemonics(appText("commandAddAction")),
                               editableList_);
    listAdd_->setFlat(true);
    listAdd_->setMinimumHeight(36);
    // Calls the callback directly, without addCommand, because this button belongs to edit mode
    // and the mode need not be switched on.
    connect(listAdd_, &QPushButton::clicked, this, [this] { inputs_.onAddCommand(); });
    listLayout->addWidget(listAdd_);
    listLayout->addStretch(1);

    footer_ = libraryLabel(QString(), 11, QFont::Normal, SharedColors::secondaryText());
    footer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer_->setContentsMargins(18, 10, 18, 10);

    pieces_ = {header_, content_, note_, editableList_, footer_};
    // Comes last because render uses the widgets created above.
    setInputs(std::move(inputs));
}

CommandsSection::~CommandsSection()
{
    // The pieces not placed in a layout are ours to delete.
    for (const auto& piece : pieces_) {
        // A piece that was given a parent is left to it, as Qt deletes children with their parent.
        if (piece && !piece->parent()) delete piece.data();
    }
}

void CommandsSection::addCommand()
{
    // The normal pages have no editable rows, so edit mode is requested before the new command.
    // Each call reads inputs_ afresh, so the second uses whatever the first left there.
    inputs_.setEditingCommands(true);
    inputs_.onAddCommand();
}

void CommandsSection::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

void CommandsSection::setCommandRuns(std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runs)
{
    inputs_.commandRuns = std::move(runs);
    // Goes through the commands rather than the runs, so a run of anything not listed here is
    // ignored, and a run that has disappeared is cleared from its card. Cards with an unchanged
    // run are skipped, which leaves them untouched when another command writes output.
    for (const auto& command : inputs_.commands) {
        auto* shown = card(command.id);
        if (!shown) continue;
        auto next = cardInputs(command, inputs_);
        if (next.run != shown->inputs().run) shown->setInputs(std::move(next));
    }
}

CommandsSection::Content CommandsSection::currentContent() const
{
    return static_cast<Content>(content_->currentIndex());
}

void CommandsSection::render()
{
    modeButton_->setText(escapedMnemonics(inputs_.isEditingCommands ? appText("doneAction")
                                                                    : appText("commandsEditAction")));
    modeButton_->setDefault(inputs_.isEditingCommands);
    content_->setCurrentIndex(static_cast<int>(content(inputs_)));
    // A stack is as tall as its tallest page: only the page shown may ask for height, so the
    // compact add area and a short list of cards are not stretched to the empty page.
    emptyPage_->setMinimumHeight(content(inputs_) == Content::emptyState ? 240 : 0);
    for (int index = 0; index < content_->count(); ++index) {
        QWidget* page = content_->widget(index);
        page->setSizePolicy(QSizePolicy::Preferred,
                            index == content_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    content_->updateGeometry();
    noteLabel_->setText(appText("repositoryCommandsDescription",
                                {inputs_.repository.name}));
    footer_->setText(appText("commandsSavedCount", {static_cast<std::int64_t>(inputs_.commands.size())}));
    renderCards();
    renderRows();
}

void CommandsSection::renderCards()
{
    // Cards are matched to commands by ID: a known command keeps its widget and gets new inputs, a
    // new one gets a new card, and the card of a removed command is deleted at once.
    cards_ = reconcileKeyedWidgets(
        *cardsLayout_, cards_, inputs_.commands, [](const RepositoryCommand& c) { return c.id; },
        [this](const RepositoryCommand& c) { return new CommandRunCard(cardInputs(c, inputs_), cardsPage_); },
        [this](CommandRunCard* card, const RepositoryCommand& c) { card->setInputs(cardInputs(c, inputs_)); },
        [](CommandRunCard* card) { delete card; });
}

EditableCommandLibraryRow::Inputs CommandsSection::rowInputs(const RepositoryCommand& own)
{
    // The row's handlers capture the section and a copy of the command. The copy serves for its ID
    // and as the fallback in readRow; current values come from inputs_.commands at each call, so a
    // row does not write back stale neighbours.
    EditableCommandLibraryRow::Inputs row;
    row.read = [this, own] { return readRow(inputs_.commands, own); };
    // The section's list takes the edit at once: the next keystroke, in this row or another,
    // reads it before the window has rendered the stored list again.
    row.write = [this, own](const RepositoryCommand& value) {
        inputs_.commands = writeRow(inputs_.commands, own, value);
        callCopy(inputs_.setCommands, inputs_.commands);
    };
    row.onDelete = [this, own] { callCopy(inputs_.onDeleteCommand, own); };
    // Each row gets the IDs in list order, so all rows need new inputs when the list changes;
    // renderRows sees to that.
    for (const auto& command : inputs_.commands) row.commandIDs.push_back(command.id);
    // The dragged ID is kept in the section because the row that is dragged and the row it passes
    // over are different widgets.
    row.draggedCommandID = [this] { return draggedCommandID_; };
    row.setDraggedCommandID = [this](std::optional<Uuid> id) { draggedCommandID_ = id; };
    // The callback takes a collection of source positions; a drag moves one row, so one index is
    // wrapped.
    row.moveCommands = [this](std::size_t from, std::size_t destination) { inputs_.onMoveCommands({from}, destination); };
    return row;
}

void CommandsSection::renderRows()
{
    // Works like renderCards, except that a removed row is hidden now and deleted later.
    rows_ = reconcileKeyedWidgets(
        *rowsLayout_, rows_, inputs_.commands, [](const RepositoryCommand& c) { return c.id; },
        [this](const RepositoryCommand& c) { return new EditableCommandLibraryRow(rowInputs(c), editableList_); },
        [this](EditableCommandLibraryRow* row, const RepositoryCommand& c) { row->setInputs(rowInputs(c)); },
        [](EditableCommandLibraryRow* row) {
            // The focus in a row that goes (its delete button, after the confirmation) passes to
            // no other row's field.
            FocusHold hold(*row);
            // A row being dragged stays alive until its drag ends (deleteLater waits for that loop).
            row->hide();
            row->deleteLater();
        });
}

CommandRunCard* CommandsSection::card(const Uuid& commandID) const
{
    const auto found = cards_.find(commandID);
    return found == cards_.end() ? nullptr : found->second;
}

std::vector<EditableCommandLibraryRow*> CommandsSection::rows() const
{
    // Read from the layout rather than from rows_, so the result follows the order on screen.
    // Items that are not editable rows are skipped.
    std::vector<EditableCommandLibraryRow*> result;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = dynamic_cast<EditableCommandLibraryRow*>(rowsLayout_->itemAt(i)->widget())) result.push_back(row);
    }
    return result;
}

} // namespace tandril
