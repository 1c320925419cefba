#pragma once

#include <QString>
#include <QStringView>

namespace tandril {

// Line ends of a program's output as the consoles show them: "\n", a "\r\n" pair and a lone "\r"
// each end one line, and each becomes one "\n" (so every character shown is one position of the
// console's document). Output streams in as pieces cut anywhere, a pair included; a piece is
// shown as the rule reads it after the pieces before, so what a console shows never depends on
// where the cuts fell: a "\r" that ended one piece has ended its line, and a "\n" that opens the
// next completes that pair rather than adding an empty line.
class ConsoleLineEnds {
public:
    // The whole output, as shown.
    static QString shown(QStringView output);

    // The next piece of a stream, as shown after the pieces given before.
    QString next(QStringView piece);
    // The stream starts over.
    void restart() { afterCarriageReturn_ = false; }

private:
    bool afterCarriageReturn_ = false;
};

} // namespace tandril
