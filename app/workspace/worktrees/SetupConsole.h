#pragma once

// The console of a setup step: read-only, monospaced, holding at most a given number of
// characters of the step's output (the oldest give way) and following the end while the user
// has not scrolled away from it.
//
// A line without a line feed can be as long as everything the console holds, and the text
// layout of one paragraph of 64 Ki characters takes hundreds of milliseconds, at each update.
// The console therefore keeps a long line in paragraphs of at most `longestLaidOutRun`
// characters, so an update lays out only a bounded run of text. Those breaks are its own: they
// hold no character, and what it holds and copies is the output's text without them. Line ends
// follow the consoles' one rule (ConsoleLineEnds), however the output was cut into pieces.

#include "app/ui/ConsoleLineEnds.h"

#include <QPlainTextEdit>

namespace tandril {

class SetupConsole : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int longestLaidOutRun = 1024;

    SetupConsole(qsizetype limit, QWidget* parent = nullptr);

    // Replaces the text with the last `limit` characters of `text`.
    void setText(const QString& text);
    // Adds `text` at the end; the oldest characters go once more than `limit` would be held.
    void append(const QString& text);
    // What the console holds, its own breaks left out (line ends read as "\n").
    QString text() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Both take text whose line ends are already as shown.
    void replaceWith(const QString& shown);
    void insertAtEnd(const QString& text);
    // Removes the first `count` characters the console holds.
    void removeFront(qsizetype count);
    // The held text between two document positions.
    QString heldText(int from, int to) const;
    qsizetype heldLength() const;

    qsizetype limit_;
    ConsoleLineEnds lineEnds_;
    // Paragraph breaks of the console's own in the document.
    qsizetype ownBreaks_ = 0;
};

} // namespace tandril
