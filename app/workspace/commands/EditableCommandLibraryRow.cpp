#include "app/workspace/commands/EditableCommandLibraryRow.h"

#include "app/ui/AppText.h"
#include "app/ui/CallbackCopy.h"
#include "app/ui/DestructiveAlert.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/commands/CommandReorderDropDelegate.h"
#include "app/workspace/commands/LibraryText.h"
#include "core/UnicodeText.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace tandril {

QString EditableCommandLibraryRow::displayTitle(const RepositoryCommand& command)
{
    if (auto name = trimmingWhitespaceAndNewlines(command.name); !name.empty()) return QString::fromStdString(name);
    if (auto text = trimmingWhitespaceAndNewlines(command.command); !text.empty()) return QString::fromStdString(text);
    return appText("commandUntitledName");
}

EditableCommandLibraryRow::EditableCommandLibraryRow(Inputs inputs, QWidget* parent) : QFrame(parent)
{
    setAcceptDrops(true);
    setObjectName(QStringLiteral("EditableCommandLibraryRow"));
    setStyleSheet(QStringLiteral("#EditableCommandLibraryRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(namedColor(QStringLiteral("CardBackground")).name(QColor::HexArgb),
                           namedColor(QStringLiteral("Hairline")).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(12);
    handle_ = new QLabel(this);
    handle_->setPixmap(
        tintedSymbolPixmap(QStringLiteral("line.3.horizontal"), 16, tertiaryTextColor(), devicePixelRatioF()));
    handle_->setToolTip(appText("dragToReorderHelp"));
    handle_->setCursor(Qt::OpenHandCursor);
    layout->addWidget(handle_);

    auto* nameLabel = new QLabel(appText("nameLabel"), this);
    layout->addWidget(nameLabel);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(appText("optionalPlaceholder"));
    name_->setFont(systemFont(12));
    layout->addWidget(name_, 1);
    auto* commandLabel = new QLabel(appText("commandLabel"), this);
    layout->addWidget(commandLabel);
    command_ = new QLineEdit(this);
    command_->setPlaceholderText(appText("commandLabel"));
    command_->setFont(systemFont(12, QFont::Normal, true));
    layout->addWidget(command_, 2);
    delete_ = new QToolButton(this);
    delete_->setAutoRaise(true);
    delete_->setIcon(QIcon(tintedSymbolPixmap(QStringLiteral("minus.circle.fill"), 16, SystemColors::red(palette()),
                                              devicePixelRatioF())));
    delete_->setToolTip(appText("deleteAction"));
    delete_->setAccessibleName(appText("deleteAction"));
    layout->addWidget(delete_);

    // A drag over the fields is a drag over the row: it reorders, and nothing dropped is ever
    // typed into a field.
    name_->setAcceptDrops(false);
    command_->setAcceptDrops(false);
    name_->installEventFilter(this);
    command_->installEventFilter(this);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto value = inputs_.read();
        value.name = text.toStdString();
        nameShown_.edited(value.name);
        callCopy(inputs_.write, value);
    });
    connect(command_, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto value = inputs_.read();
        value.command = text.toStdString();
        commandShown_.edited(value.command);
        callCopy(inputs_.write, value);
    });
    connect(delete_, &QToolButton::clicked, this, [this] { confirmDeletion(); });
    setInputs(std::move(inputs));
}

void EditableCommandLibraryRow::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    render();
}

Uuid EditableCommandLibraryRow::commandID() const
{
    return inputs_.read().id;
}

void EditableCommandLibraryRow::FollowedText::edited(const std::string& text)
{
    // Enough for the saves still on their way in a fast burst of keys.
    constexpr std::size_t remembered = 64;
    typed.push_back(text);
    if (typed.size() > remembered) typed.pop_front();
}

void EditableCommandLibraryRow::FollowedText::follow(QLineEdit& field, const std::string& value)
{
    // The same value as last time: nothing changed outside the field, whatever was typed in it
    // since (inputs rendered before the latest keystroke are no reason to set it back).
    if (seen && *seen == value) return;
    const bool isFieldText = field.text().toStdString() == value;
    // A text the user had typed a moment ago, handed back after later keys: a late echo of the
    // user's own edit, never a change made elsewhere.
    if (!isFieldText && field.hasFocus() && std::find(typed.begin(), typed.end(), value) != typed.end()) return;
    seen = value;
    if (!field.hasFocus()) typed.clear();
    // Typing that came back from the list leaves the field, its cursor and its undo as they are.
    if (!isFieldText) {
        typed.clear();
        field.setText(QString::fromStdString(value));
    }
}

void EditableCommandLibraryRow::FollowedText::settle(QLineEdit& field, const std::string& value)
{
    // What the focused field took for a late echo of its own typing may have been a change made
    // elsewhere: the list, not the typing, holds what is stored.
    seen = value;
    typed.clear();
    if (field.text().toStdString() != value) field.setText(QString::fromStdString(value));
}

bool EditableCommandLibraryRow::eventFilter(QObject* watched, QEvent* event)
{
    // A menu of the field's own takes the focus only for a moment.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        const auto value = inputs_.read();
        if (watched == name_) nameShown_.settle(*name_, value.name);
        if (watched == command_) commandShown_.settle(*command_, value.command);
    }
    return QFrame::eventFilter(watched, event);
}

void EditableCommandLibraryRow::render()
{
    const auto value = inputs_.read();
    nameShown_.follow(*name_, value.name);
    commandShown_.follow(*command_, value.command);
}

void EditableCommandLibraryRow::confirmDeletion()
{
    if (confirmation_) return;
    confirmation_ = new QMessageBox(this);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setTextFormat(Qt::PlainText);
    confirmation_->setIcon(QMessageBox::Warning);
    confirmation_->setText(appText("deleteNamedItemConfirmation",
                                   {displayTitle(inputs_.read()).toStdString()}));
    confirmation_->setInformativeText(appText("commandDeleteDescription"));
    auto* remove = confirmation_->addButton(escapedMnemonics(appText("commandDeleteAction")),
                                            QMessageBox::DestructiveRole);
    styleAsDestructive(remove);
    makeCancelTheDefault(confirmation_, confirmation_->addButton(escapedMnemonics(appText("cancelAction")),
                                                                 QMessageBox::RejectRole));
    QPointer<QAbstractButton> removeButton(remove);
    connect(confirmation_, &QMessageBox::finished, this, [this, removeButton] {
        const bool confirmed = confirmation_ && removeButton && confirmation_->clickedButton() == removeButton;
        confirmation_ = nullptr;
        if (confirmed) callCopy(inputs_.onDelete);
    });
    confirmation_->open();
}

void EditableCommandLibraryRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressPosition_ = event->position().toPoint();
        pressed_ = true;
    }
    QFrame::mousePressEvent(event);
}

void EditableCommandLibraryRow::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        pressed_ = false;
        startDrag();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void EditableCommandLibraryRow::startDrag()
{
    const auto id = commandID();
    inputs_.setDraggedCommandID(id);
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(id.toString()));
    QPointer<EditableCommandLibraryRow> guard(this);
    auto forget = inputs_.setDraggedCommandID;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
    // However the drag ended (dropped on a row, elsewhere, or cancelled), it is over.
    forget(std::nullopt);
}

void EditableCommandLibraryRow::dragEntered(const QString& carriedText)
{
    const auto dragged = inputs_.draggedCommandID();
    // Only the drag that carries the recorded command moves anything.
    if (!dragged || Uuid::parse(carriedText.trimmed().toStdString()) != dragged) return;
    if (auto move = CommandReorderDropDelegate::reorderMove(dragged, commandID(), inputs_.commandIDs)) {
        inputs_.moveCommands(move->from, move->destination);
    }
}

void EditableCommandLibraryRow::dropped()
{
    inputs_.setDraggedCommandID(std::nullopt);
}

void EditableCommandLibraryRow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText()) return;
    event->setDropAction(Qt::MoveAction);
    event->accept();
    dragEntered(event->mimeData()->text());
}

void EditableCommandLibraryRow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText()) return;
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void EditableCommandLibraryRow::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
    dropped();
}

} // namespace tandril
