#include "app/ui/PlainText.h"

namespace tandril {

QString escapedMnemonics(const QString& title)
{
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

} // namespace tandril
