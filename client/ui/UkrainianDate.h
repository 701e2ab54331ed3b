// The dates the screens show, the same whatever the system's locale.
#pragma once

#include <QDate>
#include <QString>

namespace qax {

// "dd.mm.yyyy"; empty for an invalid date.
QString ShortDateText(const QDate& Date);
// The month's name in the nominative ("січень" .. "грудень"); empty outside 1..12.
QString MonthName(int Month);

} // namespace qax
