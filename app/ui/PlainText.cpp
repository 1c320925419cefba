/*
 * Prepares outside text for Qt widgets that would otherwise interpret it.
 */
#include "app/ui/PlainText.h"

namespace tandril {

QString escapedMnemonics(const QString& title)
{
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

QString plainToolTip(const QString& text)
{
    // Wrapping an empty text would make it non-empty, and Qt shows no tooltip only for an empty
    // one.
    if (text.isEmpty()) return text;
    return QStringLiteral("<qt><span style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</span></qt>");
}

} // namespace tandril
