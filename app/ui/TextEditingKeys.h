#pragma once

// The standard editing keys of a text field: Ctrl+Backspace and Ctrl+Delete delete a word, Ctrl+A
// selects all, Ctrl+Z and Ctrl+Shift+Z undo and redo, Ctrl+X, Ctrl+C and Ctrl+V cut, copy and
// paste, Home and End (with Shift: selecting) move to the line's ends. A focused text field keeps
// them: a window shortcut on one of them (Ctrl+Backspace deletes the selected worktree) fires
// only while no text field has the focus.

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

namespace tandril {

bool isTextEditingKey(const QKeyEvent& event);

// The editable text field `widget` is, or types into (an editable combo box, a spin box); null
// for anything else, a read-only field included.
QWidget* editableTextField(QWidget* widget);

// While it lives, every editable text field below `scope` keeps the standard editing keys when
// it has the focus. One guard serves all the fields of a window, those made later included.
class TextEditingKeyGuard : public QObject {
    Q_OBJECT
public:
    explicit TextEditingKeyGuard(QWidget* scope);
    ~TextEditingKeyGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> scope_;
};

} // namespace tandril
