#pragma once

// The repository's saved commands in the command library. Normal mode: one run card per command
// (or an offer to add one); edit mode: editable rows that reorder by dragging, an add button, a
// note that the commands belong to the whole repository, and a count. The section owns no data:
// it reads the commands and the edit flag from its inputs and writes through their setters.
// Its five pieces are placed by the library in its two layouts.

#include "app/workspace/commands/CommandRunCard.h"
#include "app/workspace/commands/EditableCommandLibraryRow.h"
#include "core/Repository.h"
#include "core/RepositoryCommand.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace tandril {

class CommandsSection : public QObject {
public:
    struct Inputs {
        Repository repository;
        WorktreeSnapshot worktree;
        std::vector<RepositoryCommand> commands;
        std::function<void(std::vector<RepositoryCommand>)> setCommands = [](std::vector<RepositoryCommand>) {};
        bool tasksAreEmpty = true;
        std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> commandRuns;
        bool isEditingCommands = false;
        std::function<void(bool)> setEditingCommands = [](bool) {};
        std::function<void(const RepositoryCommand&)> onRunCommand = [](const RepositoryCommand&) {};
        std::function<void(const RepositoryCommand&)> onStopCommand = [](const RepositoryCommand&) {};
        std::function<void(const RepositoryCommand&)> onToggleCommandConsole = [](const RepositoryCommand&) {};
        std::function<void()> onAddCommand = [] {};
        std::function<void(const std::set<std::size_t>&, std::size_t)> onMoveCommands =
            [](const std::set<std::size_t>&, std::size_t) {};
        std::function<void(const RepositoryCommand&)> onDeleteCommand = [](const RepositoryCommand&) {};
    };
    enum class Content { cards, compactAdd, emptyState };

    // The row binding by identifier: the list's element with the row's id, else the row's own
    // value; writing replaces that element and leaves the list as it is when it is gone.
    static RepositoryCommand readRow(const std::vector<RepositoryCommand>& list, const RepositoryCommand& own);
    static std::vector<RepositoryCommand> writeRow(std::vector<RepositoryCommand> list, const RepositoryCommand& own,
                                                   const RepositoryCommand& value);
    static CommandRunCard::Inputs cardInputs(const RepositoryCommand& command, const Inputs& inputs);
    static Content content(const Inputs& inputs);

    explicit CommandsSection(Inputs inputs, QObject* parent = nullptr);
    ~CommandsSection() override;
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // New runs alone: only the cards whose run changed are updated.
    void setCommandRuns(std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runs);

    // Turns edit mode on, then asks for a new command.
    void addCommand();

    QWidget* header() const { return header_; }
    QWidget* content() const { return content_; }
    QWidget* note() const { return note_; }
    QWidget* editableList() const { return editableList_; }
    QWidget* footer() const { return footer_; }

    QPushButton* modeButton() const { return modeButton_; }
    Content currentContent() const;
    CommandRunCard* card(const Uuid& commandID) const;
    std::vector<EditableCommandLibraryRow*> rows() const;
    QLabel* noteLabel() const { return noteLabel_; }
    QLabel* footerLabel() const { return footer_; }
    QPushButton* compactAddButton() const { return compactAdd_; }
    QPushButton* emptyStateAddButton() const { return emptyAdd_; }
    QPushButton* listAddButton() const { return listAdd_; }

    // The drag in progress (library view state); exposed for tests.
    const std::optional<Uuid>& draggedCommandID() const { return draggedCommandID_; }
    void setDraggedCommandID(std::optional<Uuid> id) { draggedCommandID_ = id; }

private:
    void render();
    void renderCards();
    void renderRows();
    EditableCommandLibraryRow::Inputs rowInputs(const RepositoryCommand& own);

    Inputs inputs_;
    std::optional<Uuid> draggedCommandID_;
    QWidget* header_;
    QLabel* headerTitle_;
    QPushButton* modeButton_;
    QStackedWidget* content_;
    QWidget* emptyPage_;
    QWidget* cardsPage_;
    QVBoxLayout* cardsLayout_;
    QPushButton* compactAdd_;
    QPushButton* emptyAdd_;
    QWidget* note_;
    QLabel* noteLabel_;
    QWidget* editableList_;
    QVBoxLayout* rowsLayout_;
    QPushButton* listAdd_;
    QLabel* footer_;
    std::unordered_map<Uuid, CommandRunCard*> cards_;
    std::unordered_map<Uuid, EditableCommandLibraryRow*> rows_;
    // The five pieces, watched: the library's layouts own those it placed.
    std::vector<QPointer<QWidget>> pieces_;
};

} // namespace tandril
