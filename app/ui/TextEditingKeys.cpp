/*
 * Keeps editing keys with the text field that has the focus, ahead of shortcuts. The guard filters
 * events for the whole application, but claims a ShortcutOverride only when it goes to an editable
 * field inside the scope and carries an editing key; other events pass on untouched.
 */
#include "app/ui/TextEditingKeys.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tandril {

bool isTextEditingKey(const QKeyEvent& event)
{
    // Keypad keys carry KeypadModifier, which would make the exact comparisons below fail; without
    // it, Home on the keypad counts as Home.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers == Qt::ControlModifier;
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_A:
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
        return control;
    case Qt::Key_Z:
        return control || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    case Qt::Key_Home:
    case Qt::Key_End:
        return modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier;
    default:
        return false;
    }
}

QWidget* editableTextField(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->isReadOnly() ? nullptr : line;
    if (auto* text = qobject_cast<QTextEdit*>(widget)) return text->isReadOnly() ? nullptr : text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->isReadOnly() ? nullptr : plain;
    // The combo box's line edit decides, so an editable combo whose line edit is read-only gives
    // null.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->isEditable() ? editableTextField(combo->lineEdit()) : nullptr;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->isReadOnly() ? nullptr : spin;
    return nullptr;
}

TextEditingKeyGuard::TextEditingKeyGuard(QWidget* scope) : QObject(scope), scope_(scope)
{
    // Qt asks the focused widget whether it takes a key before any shortcut sees it (the
    // shortcut override); the application's filter hears that question for every field.
    QCoreApplication::instance()->installEventFilter(this);
}

TextEditingKeyGuard::~TextEditingKeyGuard()
{
    // The application object may already be gone when the guard is destroyed.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

bool TextEditingKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride || !scope_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // isAncestorOf is false for the scope itself and for fields in another window, such as a
    // dialog opened from the scope.
    if (editableTextField(widget) == nullptr || !scope_->isAncestorOf(widget)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isTextEditingKey(*key)) return false;
    // Accepted: the key goes to the field as a key press, and no shortcut fires.
    key->accept();
    return true;
}

} // namespace tandril
