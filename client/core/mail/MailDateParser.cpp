/*
 * Parses a letter's Date header into days since 1899-12-30 with the time of day as fraction, then
 * converts that to a local QDateTime. ParseMailDate consumes the date and time from the front of
 * its string and leaves the rest in it. MailDateToLocalValue reads that rest as a numeric zone,
 * subtracts it and adds the machine's current offset. DayCountToDateTime then builds the
 * QDateTime. An unknown month or an impossible date gives 0 (no date), while an unreadable time or
 * zone is simply left out.
 */
#include "client/core/mail/MailDateParser.h"

#include "platform/SystemTime.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <ctime>
#include <optional>

namespace qax {

namespace maildate {

namespace {

constexpr double kMinutesPerDay = 24.0 * 60.0;
constexpr double kSecondsPerDay = 24.0 * 60.0 * 60.0;

// Every code unit up to and including the blank counts, so tabs, CR and LF left in a header are
// trimmed as well.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

QString trimmed(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlankOrControl(s.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlankOrControl(s.at(end - 1))) {
        --end;
    }
    return s.mid(begin, end - begin);
}

void trimLeft(QString& s)
{
    qsizetype begin = 0;
    while (begin < s.size() && isBlankOrControl(s.at(begin))) {
        ++begin;
    }
    s.remove(0, begin);
}

// The text before the first Separator; with Remove the text and the separator leave S. Without the
// separator the whole of S is taken (and S emptied).
QString fetchToken(QString& s, const QString& separator, bool remove = true)
{
    const qsizetype pos = s.indexOf(separator, 0, Qt::CaseSensitive);
    QString token;
    if (pos < 0) {
        token = s;
        if (remove) {
            s.clear();
        }
    } else {
        token = s.left(pos);
        if (remove) {
            s.remove(0, pos + separator.size());
        }
    }
    return token;
}

// A whole decimal integer with optional leading blanks and sign; nothing else may follow.
std::optional<int> toInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' ')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        // The bound lets the magnitude reach 2147483648 so that "-2147483648" still reads; the
        // check below rejects that magnitude when positive, so "2147483648" gives nullopt.
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

int toIntDef(const QString& text, int fallback)
{
    return toInt(text).value_or(fallback);
}

// Day count of a calendar date (1899-12-30 is day 0); nullopt for an impossible date.
std::optional<double> encodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    // A day past the month's length, e.g. 30 Feb, gives nullopt, and ParseMailDate then returns 0.
    if (day > platform::daysInMonth(year, month)) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    // Example: 1900-01-01 is 2 days after 1899-12-30, so it encodes as 2.0.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

std::optional<double> encodeTime(int hour, int minute, int second)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    // Example: 10:15:30 is 36930 s, and 36930 / 86400 ≈ 0.4274 of a day.
    return (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
}

} // namespace

int MonthNumber(const QString& Token)
{
    static const char* const kMonths[] = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < 12; ++i) {
        if (Token.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return 0;
}

int WeekdayNumber(const QString& Token)
{
    static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (int i = 0; i < 7; ++i) {
        if (Token.compare(QLatin1String(kDays[i]), Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return 0;
}

// Accepts the RFC 5322 form "Fri, 27 Sep 2013 10:15:30 +0300" and the looser forms mailers have been seen
// to write: no blank after the comma, '-' between day, month and year, "9:05 PM", the time before the year.
double ParseMailDate(QString& S)
{
    S = trimmed(S);
    if (S.isEmpty()) {
        return 0;
    }

    // Only the first three letters are tested, so "Friday, 27 Sep" is recognised too. A comma
    // glued to the day ("Fri,27") gets a blank inserted, so that dropping the first
    // blank-separated token removes the weekday alone.
    if (WeekdayNumber(S.left(3)) > 0) {
        if (S.size() >= 4 && S.at(3) == QLatin1Char(',') && (S.size() < 5 || S.at(4) != QLatin1Char(' '))) {
            S.insert(4, QLatin1Char(' '));
        }
        fetchToken(S, QStringLiteral(" "));
        trimLeft(S);
    }

    // Whatever still precedes the first digit is dropped.
    qsizetype firstDigit = 0;
    while (firstDigit < S.size() && !(S.at(firstDigit) >= QLatin1Char('0') && S.at(firstDigit) <= QLatin1Char('9'))) {
        ++firstDigit;
    }
    S.remove(0, firstDigit);

    const qsizetype dash = S.indexOf(QLatin1Char('-'));
    const qsizetype blank = S.indexOf(QLatin1Char(' '));
    // '-' splits the fields only when it comes before the first blank and is not the first
    // character: "27-Sep-2013 10:15" splits on '-', while the '-' of a zone such as "-0500" lies
    // after a blank and leaves ' '.
    const QString delimiter = (dash >= 1 && (blank < 0 || dash < blank)) ? QStringLiteral("-") : QStringLiteral(" ");

    int day = 0;
    int month = 0;
    if (MonthNumber(fetchToken(S, delimiter, false)) > 0) {
        month = MonthNumber(fetchToken(S, delimiter));
        trimLeft(S);
        day = toIntDef(fetchToken(S, delimiter), 1);
        trimLeft(S);
    } else {
        // An unreadable day falls back to 1. An unknown month gives 0, which encodeDate rejects,
        // so the whole result becomes 0.
        day = toIntDef(fetchToken(S, delimiter), 1);
        trimLeft(S);
        month = MonthNumber(fetchToken(S, delimiter));
        trimLeft(S);
    }

    // Example: after day and month, S is "2013 10:15:30 +0300"; yearText becomes "2013" and S
    // "10:15:30 +0300".
    const QString yearText = fetchToken(S, QStringLiteral(" "));
    int year = toIntDef(yearText, 1900);
    // A year text that is no integer, such as the time, yields 1900. S (e.g. "2013") is then read
    // as the year, and the time text is put back into S for the time step below.
    if (year == 1900) {
        // The time came before the year ("7 Oct 10:15:30 2013").
        year = toIntDef(S, 1900);
        S = yearText;
    }
    // Two-digit years 0–79 become 2000–2079; 80–99 become 1980–1999.
    if (year < 80) {
        year += 2000;
    } else if (year < 100) {
        year += 1900;
    }

    const std::optional<double> date = encodeDate(year, month, day);
    if (!date) {
        return 0;
    }
    double result = *date;

    bool morning = false;
    bool afternoon = false;
    // The marker test is case-sensitive. S is cut to the text before the marker, so anything after
    // it, a zone included, is dropped: "9:05 PM +0200" leaves "9:05 ".
    if (S.contains(QLatin1String("AM"), Qt::CaseSensitive)) {
        morning = true;
        S = fetchToken(S, QStringLiteral("AM"), false);
    }
    if (S.contains(QLatin1String("PM"), Qt::CaseSensitive)) {
        afternoon = true;
        S = fetchToken(S, QStringLiteral("PM"), false);
    }

    if (S.contains(QLatin1Char(':'))) {
        QString timeText = fetchToken(S, QStringLiteral(" "));
        int hour = toIntDef(fetchToken(timeText, QStringLiteral(":")), 0);
        const int minute = toIntDef(fetchToken(timeText, QStringLiteral(":")), 0);
        const int second = toIntDef(fetchToken(timeText, QStringLiteral(" ")), 0);
        trimLeft(S);
        // 12 AM becomes hour 0, 12 PM stays 12, and 1–11 PM gain 12, so 9:05 PM becomes 21:05. A
        // missing seconds field reads as 0.
        if (morning) {
            if (hour == 12) {
                hour = 0;
            }
        } else if (afternoon && hour < 12) {
            hour += 12;
        }
        // An impossible time, such as hour 24 or minute 60, is ignored and the date alone is
        // returned.
        if (const std::optional<double> time = encodeTime(hour, minute, second)) {
            result += *time;
        }
    }
    trimLeft(S);
    return result;
}

double ParseZone(const QString& Text)
{
    // Only the first five characters are read. "+0300" gives hours 3 and minutes 0, so 3/24 =
    // 0.125 of a day, negated for '-'. An hour above 23, or a name such as "GMT", gives 0.
    const QString zone = trimmed(Text.left(5));
    if (zone.isEmpty() || (zone.at(0) != QLatin1Char('+') && zone.at(0) != QLatin1Char('-'))) {
        return 0;
    }
    const std::optional<int> hours = toInt(zone.mid(1, 2));
    std::optional<int> minutes = toInt(zone.mid(3, 2));
    if (!hours || !minutes) {
        return 0;
    }
    if (*minutes < 0) {
        minutes = -10 * *minutes;
    }
    const std::optional<double> offset = encodeTime(*hours, *minutes, 0);
    if (!offset) {
        return 0;
    }
    return zone.at(0) == QLatin1Char('-') ? -*offset : *offset;
}

double LocalUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    // tm_gmtoff holds seconds east of UTC. Whole minutes over 1440 give the day fraction: +3600 s
    // becomes 60/1440 ≈ 0.0417.
    const long minutes = local.tm_gmtoff / 60;
    return static_cast<double>(minutes) / kMinutesPerDay;
}

double MailDateToLocalValue(const QString& Text)
{
    if (Text.isEmpty()) {
        return 0;
    }
    QString rest = Text;
    double value = ParseMailDate(rest);
    // 0 from ParseMailDate means unreadable; a letter dated exactly 1899-12-30 00:00 is treated
    // the same way.
    if (value == 0) {
        return 0;
    }
    // The letter's zone is subtracted to reach UTC, then the machine's offset is added. So
    // 10:15:30 +0300 read on a +0100 machine becomes 08:15:30.
    const double zone = rest.size() >= 5 ? ParseZone(rest) : 0;
    value = value - zone + LocalUtcOffset();
    return value;
}

QDateTime DayCountToDateTime(double Value)
{
    if (Value == 0 || !std::isfinite(Value)) {
        return QDateTime();
    }
    // The day part counts towards zero and the time of day is the absolute fraction, also before 1899-12-30.
    const double whole = std::trunc(Value);
    // Example: -1.25 has whole part -1, and the fraction 0.25 gives 21600000 ms, so the result is
    // 1899-12-29 06:00. A fraction that rounds to a full day carries one day away from zero.
    long long msecs = std::llround(std::fabs(Value - whole) * kSecondsPerDay * 1000.0);
    long long days = static_cast<long long>(whole);
    if (msecs >= 86400000LL) {
        msecs -= 86400000LL;
        days += Value < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(days);
    if (!date.isValid()) {
        return QDateTime();
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), Qt::LocalTime);
}

} // namespace maildate

// A failure at any step, from empty text to an out-of-range date, ends in an invalid QDateTime.
QDateTime MailDateToLocal(const QString& Text)
{
    return maildate::DayCountToDateTime(maildate::MailDateToLocalValue(Text));
}

} // namespace qax
