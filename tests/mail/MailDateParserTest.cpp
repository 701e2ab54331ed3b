// Date header parsing under a fixed time zone three hours east of UTC.
#include "client/core/mail/MailDateParser.h"

#include "tests/mail/FixedZone.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace qax {
namespace {

using MailDateParserTest = test::FixedZoneTest;

// One date header, what ParseMailDate reads from it, and what MailDateToLocal gives for it; the
// last two are compared as formatted() text.
struct DateCase
{
    const char* text;
    // What ParseMailDate reads (no zone applied); empty for "no date".
    const char* parsed;
    // What MailDateToLocal gives at UTC+3; empty for "no date".
    const char* local;
};

// Worked cases: with GMT the zone is 0, so 10:15:30 becomes 13:15:30 at UTC+3. With -0130 it
// becomes 11:45:30 UTC, then 14:45:30 local. Two-digit year 79 reads as 2079 and 80 as 1980, so
// the split lies between them.
const DateCase kDateCases[] = {
    {"Fri, 27 Sep 2013 10:15:30 +0300", "2013-09-27 10:15:30", "2013-09-27 10:15:30"},
    {"Fri, 27 Sep 2013 10:15:30 GMT", "2013-09-27 10:15:30", "2013-09-27 13:15:30"},
    {"Fri,27 Sep 2013 10:15:30 +0300", "2013-09-27 10:15:30", "2013-09-27 10:15:30"},
    {"27-Sep-2013 10:15:30 +0300", "2013-09-27 10:15:30", "2013-09-27 10:15:30"},
    {"Mon, 7 Oct 13 9:05 PM", "2013-10-07 21:05:00", "2013-10-08 00:05:00"},
    {"Mon, 7 Oct 13 12:30 AM", "2013-10-07 00:30:00", "2013-10-07 03:30:00"},
    {"Mon, 7 Oct 13 12:30 PM", "2013-10-07 12:30:00", "2013-10-07 15:30:00"},
    // The month first: the month name goes with everything before the first digit.
    {"Fri, Sep 27 2013 10:15:30", "", ""},
    {"", "", ""},
    {"Friday, no date at all", "", ""},
    {"   \t ", "", ""},
    {"1 Jan 79 00:00:00 +0000", "2079-01-01 00:00:00", "2079-01-01 03:00:00"},
    {"1 Jan 80 00:00:00 +0000", "1980-01-01 00:00:00", "1980-01-01 03:00:00"},
    {"27 Sep 2013 10:15:30 -0130", "2013-09-27 10:15:30", "2013-09-27 14:45:30"},
    {"Fri, 27 Sep 2013 10:15:30 +0300 (EEST)", "2013-09-27 10:15:30", "2013-09-27 10:15:30"},
    {"Fri, 27 Sep 2013 10:15:30 UT", "2013-09-27 10:15:30", "2013-09-27 13:15:30"},
    {"27 Sep 2013 10:15 +0300", "2013-09-27 10:15:00", "2013-09-27 10:15:00"},
    // An impossible zone counts as UTC; an impossible time leaves the date alone.
    {"27 Sep 2013 10:15:30 +2500", "2013-09-27 10:15:30", "2013-09-27 13:15:30"},
    {"27 Sep 2013 25:15:30 +0000", "2013-09-27 00:00:00", "2013-09-27 03:00:00"},
    {"31 Feb 2013 10:00:00 +0000", "", ""},
    {"27 Sept 2013 10:00:00 +0000", "", ""},
    // The time before the year.
    {"Mon, 7 Oct 10:15:30 2013", "2013-10-07 10:15:30", "2013-10-07 13:15:30"},
    // Negative minutes count tenfold: +03-5 is three hours fifty.
    {"27 Sep 2013 10:15:30 +03-5", "2013-09-27 10:15:30", "2013-09-27 09:25:30"},
    {"29 Feb 2012 23:59:59 +0000", "2012-02-29 23:59:59", "2012-03-01 02:59:59"},
    {"29 Feb 2013 23:59:59 +0000", "", ""},
    {"Fri, 27 Sep 2013", "2013-09-27 00:00:00", "2013-09-27 03:00:00"},
};

// An invalid date gives an empty string, matching the table's empty entries; otherwise it is an
// ISO date, a space, and 24-hour time.
QString formatted(const QDateTime& value)
{
    if (!value.isValid()) {
        return QString();
    }
    return value.date().toString(Qt::ISODate) + QLatin1Char(' ') + value.time().toString(QStringLiteral("HH:mm:ss"));
}

TEST_F(MailDateParserTest, ReadsTheDateHeaderForms)
{
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(c.text);
        // The text is a non-const copy because ParseMailDate consumes what it reads and leaves the
        // rest in it.
        QString rest = QString::fromUtf8(c.text);
        // ParseMailDate returns a day count with no zone applied; DayCountToDateTime turns it back
        // into a date and time for comparison.
        const double parsed = maildate::ParseMailDate(rest);
        EXPECT_EQ(formatted(maildate::DayCountToDateTime(parsed)), QString::fromUtf8(c.parsed));
        EXPECT_EQ(formatted(MailDateToLocal(QString::fromUtf8(c.text))), QString::fromUtf8(c.local));
    }
}

TEST_F(MailDateParserTest, LeavesTheZoneForTheCaller)
{
    // After parsing, only the zone and its comment remain in the string, ready for ParseZone.
    QString rest = QStringLiteral("Fri, 27 Sep 2013 10:15:30 +0300 (EEST)");
    maildate::ParseMailDate(rest);
    EXPECT_EQ(rest, QStringLiteral("+0300 (EEST)"));
}

// ParseZone returns a fraction of a day, so the test multiplies by 1440 to get minutes. For
// example, +0300 gives 0.125 days, which is 180 minutes. Leading spaces are allowed but trailing
// ones are not, and any malformed zone gives 0.
TEST_F(MailDateParserTest, ReadsZones)
{
    const struct
    {
        const char* text;
        double minutes;
    } cases[] = {
        {"+0300", 180},
        {"-0130", -90},
        {"+0000", 0},
        {"+2359", 1439},
        {"+2400", 0},
        {"+0360", 0},
        {"0300", 0},
        {"+03", 0},
        {"+03xx", 0},
        {"GMT", 0},
        {"+03-5", 230},
        {"  -0200 ", 0},
        {" -0200", -120},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(maildate::ParseZone(QString::fromUtf8(c.text)) * 24 * 60, c.minutes, 1e-6);
    }
}

TEST_F(MailDateParserTest, LocalOffsetFollowsTheMachineZone)
{
    // LocalUtcOffset is also a fraction of a day; times 24 it is the three hours the fixture's TZ
    // sets.
    EXPECT_NEAR(maildate::LocalUtcOffset() * 24, 3.0, 1e-9);
}

TEST_F(MailDateParserTest, NameTablesCompareWholeTokens)
{
    // Names match case-insensitively but only as whole three-letter tokens, so full names give 0.
    // Weekdays count from Sunday as 1.
    EXPECT_EQ(maildate::MonthNumber(QStringLiteral("sep")), 9);
    EXPECT_EQ(maildate::MonthNumber(QStringLiteral("DEC")), 12);
    EXPECT_EQ(maildate::MonthNumber(QStringLiteral("September")), 0);
    EXPECT_EQ(maildate::WeekdayNumber(QStringLiteral("sun")), 1);
    EXPECT_EQ(maildate::WeekdayNumber(QStringLiteral("Sat")), 7);
    EXPECT_EQ(maildate::WeekdayNumber(QStringLiteral("Saturday")), 0);
}

} // namespace
} // namespace qax
