#include "app/workspace/worktrees/SetupConsole.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tandril {

namespace {

// The state of a paragraph that goes on in the next one: the break between them is the
// console's own.
constexpr int continuesInNext = 1;

bool continues(const QTextBlock& block) { return block.userState() == continuesInNext; }

// What ends a paragraph when text is inserted into a document.
bool endsParagraph(QChar character)
{
    return character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QChar::ParagraphSeparator;
}

// The last `limit` characters of a text, never starting inside a surrogate pair.
QString tail(const QString& text, qsizetype limit)
{
    if (text.size() <= limit) return text;
    qsizetype start = text.size() - limit;
    if (text.at(start).isLowSurrogate()) ++start;
    return text.mid(start);
}

// Keeps the view at the end across a change when it was there before.
class EndFollower {
public:
    explicit EndFollower(QScrollBar* bar) : bar_(bar), atEnd_(bar->value() == bar->maximum()) {}
    ~EndFollower()
    {
        if (atEnd_) bar_->setValue(bar_->maximum());
    }

private:
    QScrollBar* bar_;
    bool atEnd_;
};

} // namespace

SetupConsole::SetupConsole(qsizetype limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit)
{
    setReadOnly(true);
    // Text comes and goes as output streams in: an undo history would keep all of it.
    setUndoRedoEnabled(false);
}

qsizetype SetupConsole::heldLength() const { return document()->characterCount() - 1 - ownBreaks_; }

void SetupConsole::setText(const QString& text)
{
    lineEnds_.restart();
    replaceWith(lineEnds_.next(text));
}

void SetupConsole::replaceWith(const QString& shown)
{
    EndFollower follower(verticalScrollBar());
    clear();
    ownBreaks_ = 0;
    insertAtEnd(tail(shown, limit_));
}

void SetupConsole::append(const QString& text)
{
    const QString shown = lineEnds_.next(text);
    if (shown.isEmpty()) return;
    // A piece that fills the console alone replaces it.
    if (shown.size() >= limit_) {
        replaceWith(shown);
        return;
    }
    EndFollower follower(verticalScrollBar());
    // Room is made first, so the console never holds more than its limit.
    const qsizetype excess = heldLength() + shown.size() - limit_;
    if (excess > 0) removeFront(excess);
    insertAtEnd(shown);
}

void SetupConsole::insertAtEnd(const QString& text)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    int run = document()->lastBlock().length() - 1;
    qsizetype start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (endsParagraph(character)) {
            run = 0;
            continue;
        }
        if (run >= longestLaidOutRun && !character.isLowSurrogate()) {
            cursor.insertText(text.mid(start, index - start));
            cursor.insertBlock();
            cursor.block().previous().setUserState(continuesInNext);
            cursor.block().setUserState(-1);
            ++ownBreaks_;
            start = index;
            run = 0;
        }
        ++run;
    }
    cursor.insertText(text.mid(start));
    cursor.endEditBlock();
}

void SetupConsole::removeFront(qsizetype count)
{
    int position = 0;
    qsizetype remaining = count;
    qsizetype removedBreaks = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && remaining > 0; block = block.next()) {
        const int length = block.length() - 1;
        if (remaining < length) {
            position = block.position() + static_cast<int>(remaining);
            remaining = 0;
            break;
        }
        remaining -= length;
        position = block.position() + length;
        if (!block.next().isValid()) break;
        if (continues(block)) {
            // The console's own break goes with the text before it and costs nothing.
            ++position;
            ++removedBreaks;
        } else if (remaining > 0) {
            ++position;
            --remaining;
        }
    }
    if (document()->characterAt(position).isLowSurrogate()) ++position;
    if (position <= 0) return;
    // The paragraph the cut ends in is what stays of it, and keeps its break.
    const bool firstContinues = continues(document()->findBlock(position));
    QTextCursor cursor(document());
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    document()->begin().setUserState(firstContinues ? continuesInNext : -1);
    ownBreaks_ -= removedBreaks;
}

QString SetupConsole::heldText(int from, int to) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        const int start = std::max(from, block.position());
        const int end = std::min(to, block.position() + block.length() - 1);
        if (end > start) text += block.text().mid(start - block.position(), end - start);
        // A line end inside the range is held; the console's own break is not.
        if (block.position() + block.length() - 1 < to && block.next().isValid() && !continues(block)) {
            text += QLatin1Char('\n');
        }
    }
    // As the document gives its plain text.
    for (QChar& character : text) {
        if (character == QChar::LineSeparator) character = QLatin1Char('\n');
        else if (character == QChar::Nbsp) character = QLatin1Char(' ');
    }
    return text;
}

QString SetupConsole::text() const { return heldText(0, document()->characterCount() - 1); }

QMimeData* SetupConsole::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(heldText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

} // namespace tandril
