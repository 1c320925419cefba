/*
 * Shows a label beside a value that is cut to the available width and line limit, while copying
 * gives back the uncut text. value_ holds the full string, and layOutValue derives the visible
 * text from it whenever the value or the width changes. The visible text can contain ellipses and
 * line breaks that the value lacks, so selectedValue maps a selection back through
 * sourceOfShownSelection. Once the value is selectable, eventFilter makes the copy key, the
 * primary selection and the context menu use that mapped text.
 */
#include "app/workspace/inspector/InspectorRow.h"

#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tandril {

namespace {

// The text cut to `lines` lines of `width`, the last one ending in an ellipsis when cut.
QString wrappedAndCut(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line has to get its width first; only then is it known how much text it takes.
        line.setLineWidth(width);
        // The last permitted line takes all remaining text and elides it: with a limit of 2, the
        // first line wraps normally and the second holds the rest, unchanged if it fits.
        if (static_cast<int>(shown.size()) == lines - 1) {
            const QString rest = text.mid(line.textStart());
            shown << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// Walks both strings once, noting for each shown character the stretch of the value it stands for,
// then returns the value from the first selected stretch to the last. For "ab cd" shown as "ab"
// and "cd" on two lines, the break stands for [2, 3), so selecting from b to c gives "b c".
QString sourceOfShownSelection(const QString& shown, const QString& value, int start, int length)
{
    // Where each shown character comes from in the value: [from, to).
    std::vector<std::pair<int, int>> sources;
    sources.reserve(static_cast<std::size_t>(shown.size()));
    int j = 0;
    const int end = static_cast<int>(value.size());
    for (int i = 0; i < shown.size(); ++i) {
        const QChar character = shown[i];
        while (j < end && value[j] != character && value[j].isSpace() && character != QLatin1Char('\n') &&
               character != QChar(0x2026)) {
            ++j; // a space the wrapping dropped
        }
        if (j < end && value[j] == character) {
            sources.emplace_back(j, j + 1);
            ++j;
        } else if (character == QLatin1Char('\n')) {
            const int from = j;
            while (j < end && value[j].isSpace()) ++j;
            // A break added by the wrapping stands for all the white space it replaced, or for
            // nothing when a word was split.
            sources.emplace_back(from, j);
        } else if (character == QChar(0x2026)) {
            // The rest of the shown text is the value's tail.
            const int rest = static_cast<int>(shown.size()) - i - 1;
            // For "abcdefgh" shown as "ab…gh", two characters follow the ellipsis, so it stands
            // for [2, 6), that is "cdef". The maximum keeps the range from running backwards.
            const int to = std::max(j, end - rest);
            sources.emplace_back(j, to);
            j = to;
        } else {
            // A character with no match gets an empty range, so sources keeps one entry per shown
            // character and can be indexed by selection position.
            sources.emplace_back(j, j);
        }
    }
    if (length <= 0 || start < 0 || start >= static_cast<int>(sources.size())) return {};
    // A selection reaching past the shown text is clamped to its last character.
    const int last = std::min(start + length, static_cast<int>(sources.size())) - 1;
    const int from = sources[static_cast<std::size_t>(start)].first;
    return value.mid(from, sources[static_cast<std::size_t>(last)].second - from);
}

InspectorRow::InspectorRow(const QString& label, const QString& value, bool monospaced, std::optional<int> lineLimit,
                           QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), valueLabel_(new QLabel(this)), lineLimit_(lineLimit)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont labelFont = label_->font();
    labelFont.setPointSizeF(9);
    label_->setFont(labelFont);
    label_->setForegroundRole(QPalette::PlaceholderText);
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    QFont valueFont = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : labelFont;
    valueFont.setPointSizeF(monospaced ? 7.9 : 9);
    valueLabel_->setFont(valueFont);
    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One first baseline: the line with the smaller ascent moves down by the difference.
    const int labelAscent = QFontMetrics(labelFont).ascent();
    const int valueAscent = QFontMetrics(valueFont).ascent();
    label_->setContentsMargins(0, std::max(0, valueAscent - labelAscent), 0, 0);
    valueLabel_->setContentsMargins(0, std::max(0, labelAscent - valueAscent), 0, 0);
    // Ignored lets the value shrink below its text's width, so a long value is cut instead of
    // widening the row.
    valueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label_, 0, Qt::AlignTop);
    layout->addWidget(valueLabel_, 1, Qt::AlignTop);
    setValue(value);
}

QString InspectorRow::label() const
{
    return label_->text();
}

QString InspectorRow::shownValue() const
{
    return valueLabel_->text();
}

void InspectorRow::setValue(const QString& value)
{
    // The inspector sets every row at each render; laying out an unchanged value again is wasted.
    if (value == value_) return;
    value_ = value;
    // The tooltip carries the whole value, including what the row cuts away.
    valueLabel_->setToolTip(plainToolTip(value));
    layOutValue();
}

void InspectorRow::setValueSelectable(bool selectable)
{
    valueLabel_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    // With no context menu of its own, the label leaves a right click to its parent.
    valueLabel_->setContextMenuPolicy(selectable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    if (selectable) {
        // Installing the same filter twice does not make it run twice, so repeated calls are
        // harmless.
        valueLabel_->installEventFilter(this);
    } else {
        valueLabel_->removeEventFilter(this);
    }
}

QString InspectorRow::selectedValue() const
{
    if (!valueLabel_->hasSelectedText()) return {};
    return sourceOfShownSelection(valueLabel_->text(), value_, valueLabel_->selectionStart(),
                                  static_cast<int>(valueLabel_->selectedText().size()));
}

bool InspectorRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != valueLabel_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Copy) || !valueLabel_->hasSelectedText()) break;
        // Accepting the shortcut override claims the keys for this label before an
        // application-wide Copy shortcut can take them; the clipboard is written on the key press
        // that follows.
        if (event->type() == QEvent::KeyPress) QGuiApplication::clipboard()->setText(selectedValue());
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The label has just put the shown text into the primary selection; the value goes there.
        if (QGuiApplication::clipboard()->supportsSelection()) {
            QPointer<InspectorRow> self(this);
            // The filter runs before the label's own handler, so the write waits for the next turn
            // of the event loop; done now, the label would overwrite it with the shown text.
            QTimer::singleShot(0, this, [self] {
                if (self && self->valueLabel_->hasSelectedText()) {
                    QGuiApplication::clipboard()->setText(self->selectedValue(), QClipboard::Selection);
                }
            });
        }
        break;
    case QEvent::ContextMenu:
        showValueMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void InspectorRow::showValueMenu(const QPoint& globalPosition)
{
    auto* menu = new QMenu(valueLabel_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(appText("editCopyAction"));
    copy->setEnabled(valueLabel_->hasSelectedText());
    const QString selected = selectedValue(); // what was selected when the menu opened
    // popup returns at once and the row may be laid out again while the menu is open, so Copy
    // writes the string captured at opening.
    connect(copy, &QAction::triggered, this, [selected] { QGuiApplication::clipboard()->setText(selected); });
    QPointer<QLabel> label(valueLabel_);
    connect(menu->addAction(appText("editSelectAllAction")), &QAction::triggered, this, [label] {
        if (label) label->setSelection(0, static_cast<int>(label->text().size()));
    });
    menu->popup(globalPosition);
}

void InspectorRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes where the text is cut, and each pass starts from value_, so a widened
    // row regains what was hidden.
    layOutValue();
}

// Chooses by the limit: one line is elided in the middle, which keeps both ends of a long value
// visible; a higher limit wraps and cuts at the end; no limit lets the label wrap the whole value
// itself.
void InspectorRow::layOutValue()
{
    const int width = qMax(1, valueLabel_->width());
    const QFontMetrics metrics(valueLabel_->font());
    if (lineLimit_ && *lineLimit_ == 1) {
        valueLabel_->setWordWrap(false);
        valueLabel_->setText(metrics.elidedText(value_, Qt::ElideMiddle, width));
    } else if (lineLimit_) {
        // The text already has its line breaks, and wrapping by the label could add lines beyond
        // the limit.
        valueLabel_->setWordWrap(false);
        valueLabel_->setText(wrappedAndCut(value_, valueLabel_->font(), width, *lineLimit_));
    } else {
        valueLabel_->setWordWrap(true);
        valueLabel_->setText(value_);
    }
}

} // namespace tandril
