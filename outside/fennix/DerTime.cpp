// Times of the DER codec: UTCTime and GeneralizedTime read and written, and the calendar check.
#include "Der.h"

#include <cstdio>

namespace fennix::der {

namespace {

// Reads count ASCII digits from at as a decimal number. There is no bounds check, so readTime
// checks lengths first. A non-digit goes to fail.
int digits(ByteView s, size_t at, size_t count)
{
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = s[at + i];
        if (c < '0' || c > '9') {
            fail("time digit expected");
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

bool isLeap(int y)
{
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

void checkTime(const Time& t)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Only upper bounds are checked for hour, minute and second. Month must be 1 to 12 before it
    // indexes days.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) {
        fail("time out of range");
    }
    const int limit = days[t.month - 1] + ((t.month == 2 && isLeap(t.year)) ? 1 : 0);
    if (t.day > limit) {
        fail("day out of range");
    }
}

// UTCTime YYMMDDHHMMSSZ and GeneralizedTime YYYYMMDDHHMMSS[.fff]Z (RFC 5280 4.1.2.5). DER requires the Z
// and the seconds; BER also takes the forms without seconds and with an offset.
Time readTime(const Element& e)
{
    if (e.constructed || e.tagClass != Universal || (e.tag != UtcTime && e.tag != GeneralizedTime)) {
        fail("time expected");
    }
    const ByteView s = e.content;
    Time t;
    size_t pos = 0;
    if (e.tag == UtcTime) {
        // 11 bytes is the shortest UTCTime: YYMMDDHHMM plus Z. Likewise, 13 bytes is the shortest
        // GeneralizedTime.
        if (s.size() < 11) {
            fail("UTCTime too short");
        }
        const int yy = digits(s, 0, 2);
        // Years 00 to 49 mean 2000 to 2049, and 50 to 99 mean 1950 to 1999.
        t.year = yy < 50 ? 2000 + yy : 1900 + yy;
        pos = 2;
    } else {
        if (s.size() < 13) {
            fail("GeneralizedTime too short");
        }
        t.year = digits(s, 0, 4);
        pos = 4;
    }
    t.month = digits(s, pos, 2);
    t.day = digits(s, pos + 2, 2);
    t.hour = digits(s, pos + 4, 2);
    t.minute = digits(s, pos + 6, 2);
    pos += 8;
    // Seconds are read only when two bytes remain and the next one is a digit. DER requires them.
    if (s.size() - pos >= 2 && s[pos] >= '0' && s[pos] <= '9') {
        t.second = digits(s, pos, 2);
        pos += 2;
    } else if (e.mode == Mode::Der) {
        fail("time without seconds");
    }
    if (e.tag == GeneralizedTime && pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        if (e.mode == Mode::Der && s[pos] == ',') {
            fail("time fraction separator");
        }
        ++pos;
        size_t n = 0;
        int ms = 0;
        // Only the first three fraction digits are kept, then padded to milliseconds: ".5" gives
        // 500 and ".12345" gives 123.
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (n < 3) {
                ms = ms * 10 + (s[pos] - '0');
            }
            ++n;
            ++pos;
        }
        if (n == 0) {
            fail("time fraction empty");
        }
        for (size_t k = n; k < 3; ++k) {
            ms *= 10;
        }
        t.millisecond = ms;
    }
    int offsetMinutes = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (e.mode == Mode::Ber && pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        if (s.size() - pos < 5) {
            fail("time offset truncated");
        }
        const int sign = s[pos] == '+' ? 1 : -1;
        const int oh = digits(s, pos + 1, 2);
        const int om = digits(s, pos + 3, 2);
        if (oh > 14 || om > 59) {
            fail("time offset out of range");
        }
        offsetMinutes = sign * (oh * 60 + om);
        pos += 5;
    } else {
        fail("time zone missing");
    }
    if (pos != s.size()) {
        fail("time has trailing characters");
    }
    // The calendar is checked on the local time, before the offset is applied.
    checkTime(t);
    if (offsetMinutes != 0) {
        // Normalise to UTC by walking the minutes; days roll over through the calendar.
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Subtracting the offset gives UTC: 00:30+0100 yields -30, which becomes 23:30 on the day
        // before. The offset is under a day, so at most one day and one month boundary are
        // crossed.
        int total = t.hour * 60 + t.minute - offsetMinutes;
        int dayShift = 0;
        while (total < 0) {
            total += 1440;
            --dayShift;
        }
        while (total >= 1440) {
            total -= 1440;
            ++dayShift;
        }
        t.hour = total / 60;
        t.minute = total % 60;
        t.day += dayShift;
        auto monthDays = [&](int y, int m) { return days[m - 1] + ((m == 2 && isLeap(y)) ? 1 : 0); };
        if (t.day < 1) {
            if (--t.month < 1) {
                t.month = 12;
                --t.year;
            }
            // Stepping back from the first of a month lands on the last day of the previous month.
            t.day = monthDays(t.year, t.month);
        } else if (t.day > monthDays(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) {
                t.month = 1;
                ++t.year;
            }
        }
    }
    return t;
}

namespace {

Bytes timeText(bool fourDigitYear, const Time& t, uint32_t tag)
{
    // Seconds and the Z are always written, but milliseconds are not.
    checkTime(t);
    char buf[32];
    const int n =
        fourDigitYear
            ? std::snprintf(
                buf, sizeof buf, "%04d%02d%02d%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second)
            : std::snprintf(
                buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
    return encode(Universal, false, tag, ByteView(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n)));
}

} // namespace

Bytes utcTime(const Time& t)
{
    // This is the same window as readTime's two-digit-year rule, so the year reads back unchanged.
    if (t.year < 1950 || t.year > 2049) {
        fail("year outside UTCTime");
    }
    return timeText(false, t, UtcTime);
}

Bytes generalizedTime(const Time& t)
{
    if (t.year < 0 || t.year > 9999) {
        fail("year outside GeneralizedTime");
    }
    return timeText(true, t, GeneralizedTime);
}

Bytes x509Time(const Time& t)
{
    // UTCTime is used for 1950 to 2049 and GeneralizedTime outside that range, as RFC 5280
    // requires for certificate times.
    return (t.year >= 1950 && t.year <= 2049) ? utcTime(t) : generalizedTime(t);
}

} // namespace fennix::der
