/*
 * Formats dates and month names with fixed Ukrainian text, built by hand so that the system locale
 * has no effect.
 */
#include "client/ui/UkrainianDate.h"

namespace qax {

QString ShortDateText(const QDate& Date)
{
    if (!Date.isValid()) {
        return QString();
    }
    // Each part is zero-padded: day 5, month 3, year 987 gives "05.03.0987".
    return QStringLiteral("%1.%2.%3")
        .arg(Date.day(), 2, 10, QLatin1Char('0'))
        .arg(Date.month(), 2, 10, QLatin1Char('0'))
        .arg(Date.year(), 4, 10, QLatin1Char('0'));
}

QString MonthName(int Month)
{
    static const char* const kNames[] = {"січень",
                                         "лютий",
                                         "березень",
                                         "квітень",
                                         "травень",
                                         "червень",
                                         "липень",
                                         "серпень",
                                         "вересень",
                                         "жовтень",
                                         "листопад",
                                         "грудень"};
    // The guard keeps kNames[Month - 1] inside the 12 entries; for example, 0 or 13 gives an empty
    // string.
    if (Month < 1 || Month > 12) {
        return QString();
    }
    return QString::fromUtf8(kNames[Month - 1]);
}

} // namespace qax
