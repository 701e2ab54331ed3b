// Turns the text of a letter's Date header into a local date-time.
//
// Date-times are counted the client's traditional way inside the parser: days since 1899-12-30 00:00 with
// the time of day as fraction, 0 standing for "no date". MailDateToLocal converts the result to a
// QDateTime (an invalid one for 0).
#pragma once

#include <QDateTime>
#include <QString>

namespace qax {

// The Date header text as local time; an invalid QDateTime when the text is empty or unreadable.
QDateTime MailDateToLocal(const QString& Text);

namespace maildate {

// MailDateToLocal as a day count (0 = no date).
double MailDateToLocalValue(const QString& Text);

// Reads the date and time from the front of S and leaves the rest (normally the zone) in S; 0 when unreadable.
double ParseMailDate(QString& S);

// Offset of a "+hhmm" / "-hhmm" zone as a fraction of a day; 0 for anything else.
double ParseZone(const QString& Text);

// The machine's current offset from UTC as a fraction of a day (east positive).
double LocalUtcOffset();

// 1-12 for the three-letter English month names, 1-7 for the day names (Sunday first), else 0.
int MonthNumber(const QString& Token);
int WeekdayNumber(const QString& Token);

// Day count <-> calendar value (local wall-clock, no zone conversion).
QDateTime DayCountToDateTime(double Value);

} // namespace maildate

} // namespace qax
