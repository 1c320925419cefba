/*
 * Normalises line ends piece by piece, carrying one flag between calls.
 */
#include "app/ui/ConsoleLineEnds.h"

namespace tandril {

QString ConsoleLineEnds::shown(QStringView output)
{
    return ConsoleLineEnds().next(output);
}

QString ConsoleLineEnds::next(QStringView piece)
{
    if (piece.isEmpty()) return {};
    // The pieces "a\r" and "\nb" show as "a\n" and "b". A piece of just "\n" becomes empty here,
    // which also clears the flag below.
    if (afterCarriageReturn_ && piece.front() == QLatin1Char('\n')) piece = piece.mid(1);
    afterCarriageReturn_ = !piece.isEmpty() && piece.back() == QLatin1Char('\r');
    // Most output has no carriage return at all: it is shown as it came.
    if (!piece.contains(QLatin1Char('\r'))) return piece.toString();
    QString text;
    text.reserve(piece.size());
    for (qsizetype index = 0; index < piece.size(); ++index) {
        const QChar character = piece[index];
        if (character != QLatin1Char('\r')) {
            text += character;
            continue;
        }
        text += QLatin1Char('\n');
        // Skips the second half of a pair, already shown as one "\n".
        if (index + 1 < piece.size() && piece[index + 1] == QLatin1Char('\n')) ++index;
    }
    return text;
}

} // namespace tandril
