/*
 * Builds the nested widgets, layouts and text styles that a settings pane is assembled from. A
 * pane first gets its scrolled column, then groups go into that column, and rows, dividers and
 * footnotes into the groups. Nothing is stored here: new widgets start without a parent and belong
 * to whatever layout or widget the caller puts them in.
 */
#include "app/settings/SettingsLayout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandril {

// `pane` must not have a layout yet, because Qt refuses a second one. Ownership runs from the pane
// through the scroll area, `outer` and `block` down to the returned column, so deleting the pane
// frees them all.
QVBoxLayout* settingsPaneStack(QWidget* pane)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setBackgroundRole(QPalette::Window);
    auto* outer = new QWidget;
    outer->setBackgroundRole(QPalette::Window);
    auto* centring = new QHBoxLayout(outer);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* block = new QWidget;
    // The maximum includes both side insets: 780 + 64 = 844 leaves 780 for the content.
    block->setMaximumWidth(780 + 2 * 32);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The block takes the width up to its maximum; what is left is shared on both sides.
    centring->addStretch(1);
    // The stretch of 1000 against 1 and 1 gives the block nearly all of a narrow pane. In one 1044
    // wide it stops at 844, and the other 200 are split into about 100 on each side.
    centring->addWidget(block, 1000, Qt::AlignTop);
    centring->addStretch(1);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(32, 34, 32, 34);
    stack->setSpacing(18);
    // Comes after `outer` has its layout, since a scroll area does not show a widget whose layout
    // is added later.
    scroll->setWidget(outer);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(scroll);
    return stack;
}

QWidget* settingsRow(const QString& title, QWidget* content)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* label = new QLabel(title);
    // Plain text keeps Qt from reading a title that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(150);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setContentsMargins(0, 3, 0, 0);
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addWidget(content, 1);
    return row;
}

QWidget* settingsDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* settingsHeading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QVBoxLayout* settingsGroup(QWidget* group, const QString& heading)
{
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settingsHeading(heading));
    return column;
}

QLabel* settingsFootnote(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    // One point smaller than the default but never below 7: 13 becomes 12, and 7.5 becomes 7. A
    // font sized in pixels reports -1 and so also gets 7.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.0));
    label->setFont(font);
    return label;
}

} // namespace tandril
