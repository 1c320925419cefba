#include "app/workspace/sidebar/SidebarFilterField.h"

#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"
#include "app/ui/TextEditingKeys.h"

#include <QAction>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>

namespace tandril {

SidebarFilterField::SidebarFilterField(QWidget* parent) : QWidget(parent), field_(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    // 12 outside left and right, 4 above, 6 below; 8 and 4 inside the border.
    layout->setContentsMargins(12 + 8, 4 + 4, 12 + 8, 6 + 4);
    layout->setSpacing(6);
    auto* glass = new QLabel(this);
    glass->setPixmap(tintedSymbolPixmap(QStringLiteral("magnifyingglass"), 12, palette().color(QPalette::PlaceholderText),
                                        devicePixelRatioF()));
    glass->setFixedSize(12, 12);
    layout->addWidget(glass);
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setPlaceholderText(appText("filterPlaceholder"));
    QFont font = field_->font();
    font.setPixelSize(13);
    field_->setFont(font);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->installEventFilter(this);
    layout->addWidget(field_, 1);
    connect(field_, &QLineEdit::textEdited, this, &SidebarFilterField::textEdited);
    setFocusProxy(field_);
}

SidebarFilterField::~SidebarFilterField()
{
    // The field is destroyed after this object and would report its focus leaving to it.
    field_->removeEventFilter(this);
    disconnect(field_, nullptr, this, nullptr);
}

void SidebarFilterField::setText(const QString& text)
{
    if (field_->text() != text) field_->setText(text);
}

void SidebarFilterField::setFocused(bool focused)
{
    if (focused && !field_->hasFocus()) {
        field_->setFocus(Qt::OtherFocusReason);
    } else if (!focused && field_->hasFocus()) {
        field_->clearFocus();
    }
}

bool SidebarFilterField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        emit focusChanged(event->type() == QEvent::FocusIn);
    }
    // A text field claims many Control keys for editing (Ctrl+E moves to the line's end on
    // Linux desktops); the application's own shortcuts win over those, as menu shortcuts do,
    // but for the standard editing keys, which stay with the field.
    if (watched == field_ && event->type() == QEvent::ShortcutOverride &&
        isWindowShortcut(*static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool SidebarFilterField::isWindowShortcut(const QKeyEvent& event) const
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Plain and shifted keys are typing: they always stay in the field.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier)) || isTextEditingKey(event)) return false;
    const QKeySequence pressed(event.keyCombination());
    const QKeySequence unshifted(QKeyCombination(modifiers & ~Qt::ShiftModifier, Qt::Key(event.key())));
    auto matches = [&](const QKeySequence& shortcut) { return shortcut == pressed || shortcut == unshifted; };
    QWidget* top = window();
    QList<QAction*> actions = top->findChildren<QAction*>();
    actions += top->actions();
    for (const QAction* action : std::as_const(actions)) {
        // A disabled action ignores its key: the field keeps it then.
        if (!action->isEnabled() || !action->isVisible()) continue;
        const Qt::ShortcutContext context = action->shortcutContext();
        if (context != Qt::WindowShortcut && context != Qt::ApplicationShortcut) continue;
        const QList<QKeySequence> keys = action->shortcuts();
        if (std::any_of(keys.begin(), keys.end(), matches)) return true;
    }
    for (const QShortcut* shortcut : top->findChildren<QShortcut*>()) {
        if (!shortcut->isEnabled() || shortcut->context() == Qt::WidgetShortcut) continue;
        const QList<QKeySequence> keys = shortcut->keys();
        if (std::any_of(keys.begin(), keys.end(), matches)) return true;
    }
    return false;
}

void SidebarFilterField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(12.5, 4.5, -12.5, -6.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 6, 6);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor separator = palette().color(QPalette::Mid);
    separator.setAlphaF(0.7f);
    painter.setPen(QPen(separator, 1));
    painter.drawPath(shape);
}

} // namespace tandril
