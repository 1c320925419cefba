/*
 * Builds the Edit, View and Window menus for one window and routes their actions: editing commands
 * go to the text field that has focus in that window, the others mostly to the window itself.
 * followFocus() remembers the field and listens to its signals. Those signals, clipboard changes,
 * window state changes and the opening of the Edit menu all lead to refresh(), which enables each
 * editing action by what can() answers. A triggered editing action goes through perform(), which
 * asks can() again before it touches the field.
 */
#include "app/shell/StandardMenus.h"

#include "app/ui/AppText.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tandril {
namespace {

// The text field behind a focused widget (an editable combo box's or a spin box's own field).
QWidget* textField(QWidget* widget)
{
    if (!widget) return nullptr;
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) {
        return widget;
    }
    // A combo box that is not editable has no line edit, so the result is null and it counts as no
    // text field.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
    if (qobject_cast<QAbstractSpinBox*>(widget)) return widget->findChild<QLineEdit*>();
    return nullptr;
}

bool clipboardHasText()
{
    // The clipboard may have no data object at all, which counts as no text.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// One flavour of rich text field: QTextEdit and QPlainTextEdit offer the same operations.
template <class Edit>
bool textEditCan(const Edit* field, int what)
{
    const bool writable = !field->isReadOnly();
    const bool selection = field->textCursor().hasSelection();
    // The numbers are Edit values cast to int, here and in textEditPerform(): undo, redo, cut,
    // copy, paste and selectAll must be 0 to 5 in that order. Copy and select all also work in a
    // read-only field; any other number is refused.
    switch (what) {
    case 0: return writable && field->document()->isUndoAvailable();
    case 1: return writable && field->document()->isRedoAvailable();
    case 2: return writable && selection;
    case 3: return selection;
    case 4: return writable && field->canPaste();
    case 5: return !field->document()->isEmpty();
    }
    return false;
}

// Checks nothing itself: perform() has already asked can() for the same field.
template <class Edit>
void textEditPerform(Edit* field, int what)
{
    switch (what) {
    case 0: field->undo(); break;
    case 1: field->redo(); break;
    case 2: field->cut(); break;
    case 3: field->copy(); break;
    case 4: field->paste(); break;
    case 5: field->selectAll(); break;
    }
}

} // namespace

StandardMenus::StandardMenus(QWidget* window, std::function<void()> showMainWindow, QObject* parent)
    : QObject(parent)
    , window_(window)
    , showMainWindow_(std::move(showMainWindow))
    , edit_(new QMenu(appText("editMenuTitle"), window))
    , view_(new QMenu(appText("viewMenuTitle"), window))
    , windowMenu_(new QMenu(appText("windowMenuTitle"), window))
{
    addEdit(textKey("editUndoAction"), Edit::undo, QKeySequence::Undo);
    addEdit(textKey("editRedoAction"), Edit::redo, QKeySequence::Redo);
    edit_->addSeparator();
    addEdit(textKey("editCutAction"), Edit::cut, QKeySequence::Cut);
    addEdit(textKey("editCopyAction"), Edit::copy, QKeySequence::Copy);
    addEdit(textKey("editPasteAction"), Edit::paste, QKeySequence::Paste);
    addEdit(textKey("editSelectAllAction"), Edit::selectAll, QKeySequence::SelectAll);

    fullScreen_ = view_->addAction(appText("viewEnterFullScreenAction"));
    fullScreen_->setShortcut(QKeySequence::FullScreen);
    // The key acts only for the window this action belongs to, so other windows can use the same
    // one.
    fullScreen_->setShortcutContext(Qt::WindowShortcut);
    connect(fullScreen_, &QAction::triggered, this, [this] {
        // Flipping the one bit keeps the rest of the state: a maximized window that enters full
        // screen is still marked maximized when it leaves.
        if (window_) window_->setWindowState(window_->windowState() ^ Qt::WindowFullScreen);
    });
    // The key stays the same when refresh() changes the title to the one for leaving full screen,
    // so action() finds the item in both states.
    items_.push_back({"viewEnterFullScreenAction", fullScreen_});

    QAction* minimize = windowMenu_->addAction(appText("windowMinimizeAction"));
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    minimize->setShortcutContext(Qt::WindowShortcut);
    connect(minimize, &QAction::triggered, this, [this] {
        if (window_) window_->showMinimized();
    });
    items_.push_back({"windowMinimizeAction", minimize});
    zoom_ = windowMenu_->addAction(appText("windowZoomAction"));
    connect(zoom_, &QAction::triggered, this, [this] {
        if (window_) window_->setWindowState(window_->windowState() ^ Qt::WindowMaximized);
    });
    items_.push_back({"windowZoomAction", zoom_});
    windowMenu_->addSeparator();
    QAction* main = windowMenu_->addAction(appText("appName"));
    connect(main, &QAction::triggered, this, [this] {
        if (showMainWindow_) showMainWindow_();
    });
    items_.push_back({"appName", main});

    // Catches changes that none of the connected signals report, such as a field that has become
    // read-only.
    connect(edit_, &QMenu::aboutToShow, this, &StandardMenus::refresh);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &StandardMenus::refresh);
    if (window_) window_->installEventFilter(this);
    // focusChanged tells only of later moves, so the present focus is taken up here. This must
    // come after the actions are made, because it ends in refresh(), which uses fullScreen_ and
    // zoom_ unchecked.
    followFocus(QApplication::focusWidget());
}

StandardMenus::~StandardMenus()
{
    // The field can outlive the menus; its signals are cut before the members that refresh() reads
    // are destroyed.
    for (const auto& connection : fieldConnections_) disconnect(connection);
}

// Records the action twice: in items_ for lookup by title key, and in edits_ so that refresh() can
// enable or disable it.
QAction* StandardMenus::addEdit(const char* key, Edit edit, int standardKey)
{
    QAction* action = edit_->addAction(appText(key));
    action->setShortcut(QKeySequence(static_cast<QKeySequence::StandardKey>(standardKey)));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, edit] { perform(edit); });
    items_.push_back({key, action});
    edits_.emplace_back(edit, action);
    return action;
}

// Searches by text key, not by the title on screen, and gives null for a key that no item has.
QAction* StandardMenus::action(const std::string& titleKey) const
{
    for (const Item& item : items_) {
        if (item.key == titleKey) return item.action;
    }
    return nullptr;
}

void StandardMenus::followFocus(QWidget* now)
{
    // Only a field of this window: the others' menus are their own.
    QWidget* field = now && window_ && now->window() == window_->window() ? textField(now) : nullptr;
    // When the field is unchanged its connections stay, so one change never triggers several
    // refreshes. Otherwise the old field's connections go first, or it would go on causing
    // refreshes after losing focus. A null field leaves nothing connected and can() refuses
    // everything.
    if (field != field_) {
        for (const auto& connection : fieldConnections_) disconnect(connection);
        fieldConnections_.clear();
        field_ = field;
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            fieldConnections_.push_back(connect(line, &QLineEdit::textChanged, this, &StandardMenus::refresh));
            fieldConnections_.push_back(connect(line, &QLineEdit::selectionChanged, this, &StandardMenus::refresh));
        } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
            fieldConnections_.push_back(connect(text, &QTextEdit::textChanged, this, &StandardMenus::refresh));
            fieldConnections_.push_back(connect(text, &QTextEdit::selectionChanged, this, &StandardMenus::refresh));
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
            fieldConnections_.push_back(connect(plain, &QPlainTextEdit::textChanged, this, &StandardMenus::refresh));
            fieldConnections_.push_back(
                connect(plain, &QPlainTextEdit::selectionChanged, this, &StandardMenus::refresh));
        }
    }
    refresh();
}

// The one place that decides whether a command applies, used both to enable the actions and to
// guard perform().
bool StandardMenus::can(Edit edit) const
{
    const int what = static_cast<int>(edit);
    if (auto* line = qobject_cast<QLineEdit*>(field_.data())) {
        const bool writable = !line->isReadOnly();
        // A password field gives nothing away.
        const bool readable = line->echoMode() == QLineEdit::Normal;
        switch (edit) {
        case Edit::undo: return writable && line->isUndoAvailable();
        case Edit::redo: return writable && line->isRedoAvailable();
        case Edit::cut: return writable && readable && line->hasSelectedText();
        case Edit::copy: return readable && line->hasSelectedText();
        // A line edit takes only text, so the clipboard must hold some; the richer fields answer
        // for themselves through canPaste().
        case Edit::paste: return writable && clipboardHasText();
        case Edit::selectAll: return !line->text().isEmpty();
        }
    }
    if (auto* text = qobject_cast<QTextEdit*>(field_.data())) return textEditCan(text, what);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field_.data())) return textEditCan(plain, what);
    return false;
}

void StandardMenus::perform(Edit edit)
{
    // The enabled state is only as fresh as the last refresh(), so the field is asked again at the
    // moment of acting.
    if (!can(edit)) return;
    const int what = static_cast<int>(edit);
    if (auto* line = qobject_cast<QLineEdit*>(field_.data())) {
        switch (edit) {
        case Edit::undo: line->undo(); break;
        case Edit::redo: line->redo(); break;
        case Edit::cut: line->cut(); break;
        case Edit::copy: line->copy(); break;
        case Edit::paste: line->paste(); break;
        case Edit::selectAll: line->selectAll(); break;
        }
    } else if (auto* text = qobject_cast<QTextEdit*>(field_.data())) {
        textEditPerform(text, what);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field_.data())) {
        textEditPerform(plain, what);
    }
    // Undo and redo availability may have changed without a text or selection signal following it.
    refresh();
}

// Without a window the state counts as not full screen: the title offers to enter it and zoom
// stays enabled, though both actions then do nothing.
void StandardMenus::refresh()
{
    for (const auto& [edit, action] : edits_) action->setEnabled(can(edit));
    const bool fullScreen = window_ && window_->isFullScreen();
    fullScreen_->setText(fullScreen ? appText("viewExitFullScreenAction")
                                    : appText("viewEnterFullScreenAction"));
    zoom_->setEnabled(!fullScreen);
}

bool StandardMenus::eventFilter(QObject* watched, QEvent* event)
{
    // The state can also change from outside these menus, for instance through the window manager.
    // The event is only observed here and goes on to the window.
    if (watched == window_ && event->type() == QEvent::WindowStateChange) refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace tandril
