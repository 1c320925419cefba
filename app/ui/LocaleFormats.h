#pragma once

// Dates, relative dates and lists written the way the user's locale writes them. Qt's own
// formats have no abbreviated date style, no named relative dates and no list patterns, so these
// come from ICU, in the locale of QLocale() (the user's, unless the application set another).
// Main thread only: the formatters are made once per locale and kept.

#include "core/Json.h"

#include <QString>
#include <QStringList>

namespace tandril {

// The abbreviated date, such as "Nov 14, 2023" in English.
QString abbreviatedDateText(const Date& date);
// The abbreviated date with the shortened time (hours and minutes), such as
// "Nov 14, 2023, 10:13 PM" in English.
QString abbreviatedDateTimeText(const Date& date);

enum class RelativeDateUnit { second, minute, hour, day, week, month, year };
// `offset` units from now (negative: in the past) in words, named where the locale has a word
// ("now", "yesterday", "last week"), else counted ("5 minutes ago", "3 days ago"), with the
// units' full names.
QString relativeDateUnitText(int offset, RelativeDateUnit unit);

// The parts joined as the locale joins a list of things that all hold, at its narrow width
// ("a, b, c" in English).
QString conjunctionListText(const QStringList& parts);

} // namespace tandril
