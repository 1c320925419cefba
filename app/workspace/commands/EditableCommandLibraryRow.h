#pragma once

// One saved command in edit mode: a drag handle, its name and command text (every keystroke
// writes through the row's binding), and a delete button that asks first. Each row is a drag
// source and a drop target: the dragged command moves live as the pointer enters other rows.

#include "core/RepositoryCommand.h"

#include <QFrame>
#include <QPoint>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMessageBox;
class QToolButton;

namespace tandril {

class EditableCommandLibraryRow : public QFrame {
public:
    static constexpr const char* dragMimeType = "text/plain";

    struct Inputs {
        // The row's binding: reading gives the current value, writing replaces it in the list.
        std::function<RepositoryCommand()> read;
        std::function<void(const RepositoryCommand&)> write;
        std::function<void()> onDelete = [] {};
        // The reorder state shared by the rows of one list.
        std::vector<Uuid> commandIDs;
        std::function<std::optional<Uuid>()> draggedCommandID = [] { return std::nullopt; };
        std::function<void(std::optional<Uuid>)> setDraggedCommandID = [](std::optional<Uuid>) {};
        std::function<void(std::size_t from, std::size_t destination)> moveCommands = [](std::size_t, std::size_t) {};
    };

    // Name, else command text, else "commandUntitledName".
    static QString displayTitle(const RepositoryCommand& command);

    explicit EditableCommandLibraryRow(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    Uuid commandID() const;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* commandField() const { return command_; }
    QToolButton* deleteButton() const { return delete_; }
    QLabel* dragHandle() const { return handle_; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }

    // Drop handling, also driven by tests: the move of a drag entering this row (only for the
    // drag of the command recorded as dragged), and the end of a drop.
    void dragEntered(const QString& carriedText);
    void dropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A field's text as the list last gave it, and what the user typed in it lately.
    struct FollowedText {
        std::optional<std::string> seen;
        std::deque<std::string> typed;
        void edited(const std::string& text);
        // Sets the field only when the list's value changed since it was last seen, and never,
        // while the field has focus, to one of the user's own earlier texts coming back late.
        void follow(QLineEdit& field, const std::string& value);
        // The field has lost its focus: it shows the list's value, whatever was typed.
        void settle(QLineEdit& field, const std::string& value);
    };

    void render();
    void confirmDeletion();
    void startDrag();

    Inputs inputs_;
    QLineEdit* name_;
    QLineEdit* command_;
    FollowedText nameShown_;
    FollowedText commandShown_;
    QToolButton* delete_;
    QLabel* handle_;
    QMessageBox* confirmation_ = nullptr;
    QPoint pressPosition_;
    bool pressed_ = false;
};

} // namespace tandril
