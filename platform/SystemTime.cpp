/*
 * Implements the Win32 date and time conversions on top of a day count from the Unix epoch.
 * daysFromCivil and civilFromDays convert between calendar dates and that count, and kDays1601
 * shifts the count to the FILETIME origin. Every SYSTEMTIME conversion goes through FILETIME
 * ticks. Local time uses localtime_r's tm_gmtoff at the instant in question, so the process's TZ
 * rules apply. floorDiv makes instants before 1970 round towards the earlier second or tick, and
 * kMaxTicks bounds the tick counts that are accepted.
 */
#include "platform/SystemTime.h"

#include <cstdint>
#include <ctime>

namespace platform {
namespace {

constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsPerDay = 86400;
// Win32 refuses FILETIME values with the top bit set.
constexpr std::uint64_t kMaxTicks = 0x7FFFFFFFFFFFFFFFull;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March so that the leap day ends it: January and February belong to
    // the previous year. doy counts from March 1, so m=3, d=1 gives (0+2)/5+0 = 0, and m=2, d=1
    // gives 1685/5 = 337.
    y -= m <= 2 ? 1 : 0;
    // era is the 400-year cycle of 146097 days, rounded down for negative years by the -399 bias;
    // yoe is then 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from the start of the March-based year 0 to the Unix epoch,
    // which moves the origin there.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    // Works in reverse: the same shift and era split, then yoe is found from the day of the era
    // with its leap days removed, and the month is recovered from the March-based mp.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2 ? 1 : 0;
}

// This value is negative, since 1601 is before 1970; subtracting it turns a Unix day count into
// days since the FILETIME origin. It is set during static initialization.
const std::int64_t kDays1601 = daysFromCivil(1601, 1, 1);

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    // C++ division truncates towards zero, so this steps down by one when there is a remainder and
    // the signs differ. For example, floorDiv(-1, 10) is -1, where -1 / 10 is 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Local offset from UTC (seconds) in force at the UTC instant t.
long utcOffsetAt(std::time_t t)
{
    std::tm local{};
    // When the local time cannot be found the offset is 0, and the conversions then treat local
    // time as UTC.
    if (::localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return local.tm_gmtoff;
}

} // namespace

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidSystemTime(const SYSTEMTIME& st)
{
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1
           && st.wDay <= daysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60
           && st.wMilliseconds < 1000;
}

bool SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft)
{
    if (st == nullptr || ft == nullptr || !isValidSystemTime(*st)) {
        return false;
    }
    // For the Unix epoch, days is -kDays1601 = 134774, seconds is 11644473600, and ticks comes to
    // FILETIME_UNIX_EPOCH_TICKS.
    const std::int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) - kDays1601;
    const std::int64_t seconds = days * kSecondsPerDay + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + st->wMilliseconds * kTicksPerMs);
    *ft = fileTimeFromTicks(ticks);
    return true;
}

bool FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st)
{
    if (ft == nullptr || st == nullptr) {
        return false;
    }
    const std::uint64_t ticks = fileTimeTicks(*ft);
    // The check comes before anything is written, so on failure *st keeps its old value.
    if (ticks > kMaxTicks) {
        return false;
    }
    // Ticks below one millisecond are dropped. ticks is non-negative here, so plain / and % split
    // it into days and time of day.
    const auto totalMs = static_cast<std::int64_t>(ticks / kTicksPerMs);
    const std::int64_t days = totalMs / (kSecondsPerDay * 1000);
    std::int64_t msOfDay = totalMs % (kSecondsPerDay * 1000);
    std::int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days + kDays1601, y, m, d);
    SYSTEMTIME out{};
    out.wYear = static_cast<std::uint16_t>(y);
    out.wMonth = static_cast<std::uint16_t>(m);
    out.wDay = static_cast<std::uint16_t>(d);
    // 1601-01-01 was a Monday.
    out.wDayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);
    out.wMilliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
    msOfDay /= 1000;
    out.wSecond = static_cast<std::uint16_t>(msOfDay % 60);
    msOfDay /= 60;
    out.wMinute = static_cast<std::uint16_t>(msOfDay % 60);
    out.wHour = static_cast<std::uint16_t>(msOfDay / 60);
    *st = out;
    return true;
}

bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    if (utc == nullptr || local == nullptr) {
        return false;
    }
    const std::uint64_t ticks = fileTimeTicks(*utc);
    // The offset in force at the UTC instant itself is scaled from seconds to ticks; for example,
    // +7200 adds 72000000000 ticks.
    const auto offset = static_cast<std::int64_t>(utcOffsetAt(fileTimeToTimeT(*utc))) * kTicksPerSecond;
    const auto result = static_cast<std::int64_t>(ticks) + offset;
    // A result before tick 0 is refused, as when a zone west of UTC is applied to the very first
    // ticks.
    if (ticks > kMaxTicks || result < 0) {
        return false;
    }
    *local = fileTimeFromTicks(static_cast<std::uint64_t>(result));
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc)
{
    if (local == nullptr || utc == nullptr) {
        return false;
    }
    const std::uint64_t ticks = fileTimeTicks(*local);
    if (ticks > kMaxTicks) {
        return false;
    }
    // The offset in force at the local time: try the offset of the instant read as UTC, then correct
    // once with the offset at the resulting instant (enough around summer-time switches).
    const std::time_t asUtc = fileTimeToTimeT(*local);
    long offset = utcOffsetAt(asUtc);
    offset = utcOffsetAt(asUtc - offset);
    // Local time is UTC plus the offset, so the offset is subtracted here; for example, +3600
    // moves the instant 36000000000 ticks earlier.
    const auto result = static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(offset) * kTicksPerSecond;
    if (result < 0) {
        return false;
    }
    *utc = fileTimeFromTicks(static_cast<std::uint64_t>(result));
    return true;
}

// The time-zone argument is not read, so the process's zone applies. Each step must succeed in
// turn, and local is written only by the last one.
bool SystemTimeToTzSpecificLocalTime(const void*, const SYSTEMTIME* utc, SYSTEMTIME* local)
{
    FILETIME ft{};
    FILETIME lft{};
    return utc != nullptr && local != nullptr && SystemTimeToFileTime(utc, &ft) && FileTimeToLocalFileTime(&ft, &lft)
           && FileTimeToSystemTime(&lft, local);
}

bool TzSpecificLocalTimeToSystemTime(const void*, const SYSTEMTIME* local, SYSTEMTIME* utc)
{
    FILETIME lft{};
    FILETIME ft{};
    return local != nullptr && utc != nullptr && SystemTimeToFileTime(local, &lft) && LocalFileTimeToFileTime(&lft, &ft)
           && FileTimeToSystemTime(&ft, utc);
}

void GetSystemTimeAsFileTime(FILETIME* ft)
{
    if (ft != nullptr) {
        *ft = timePointToFileTime(std::chrono::system_clock::now());
    }
}

void GetSystemTime(SYSTEMTIME* st)
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    // The result is not checked; a null st makes the conversion return false without writing
    // anything.
    FileTimeToSystemTime(&ft, st);
}

void GetLocalTime(SYSTEMTIME* st)
{
    FILETIME ft{};
    FILETIME lft{};
    GetSystemTimeAsFileTime(&ft);
    // When the local conversion fails, *st keeps its old value.
    if (FileTimeToLocalFileTime(&ft, &lft)) {
        FileTimeToSystemTime(&lft, st);
    }
}

long CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    // This is a plain unsigned comparison of the 64-bit counts, so values with the top bit set
    // order after all others.
    const std::uint64_t x = fileTimeTicks(*a);
    const std::uint64_t y = fileTimeTicks(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

FILETIME timeTToFileTime(std::time_t t)
{
    // Only t below -11644473600 makes ticks negative; such instants before tick 0 are clamped to
    // 0.
    const std::int64_t ticks =
        static_cast<std::int64_t>(t) * kTicksPerSecond + static_cast<std::int64_t>(FILETIME_UNIX_EPOCH_TICKS);
    return fileTimeFromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

std::time_t fileTimeToTimeT(const FILETIME& ft)
{
    // Masking the top bit keeps the count non-negative. floorDiv makes one tick before the epoch
    // give -1 rather than 0.
    const auto ticks = static_cast<std::int64_t>(fileTimeTicks(ft) & kMaxTicks);
    return static_cast<std::time_t>(
        floorDiv(ticks - static_cast<std::int64_t>(FILETIME_UNIX_EPOCH_TICKS), kTicksPerSecond));
}

bool timeTToSystemTime(std::time_t t, SYSTEMTIME& st)
{
    // -11644473600 is FILETIME_UNIX_EPOCH_TICKS expressed in seconds. An earlier t would be
    // clamped to tick 0 by timeTToFileTime, so it is refused here instead.
    if (t < -11644473600LL) {
        return false;
    }
    const FILETIME ft = timeTToFileTime(t);
    SYSTEMTIME out{};
    // FileTimeToSystemTime does not check the year against 30827, so this step does.
    if (!FileTimeToSystemTime(&ft, &out) || out.wYear > 30827) {
        return false;
    }
    st = out;
    return true;
}

bool systemTimeToTimeT(const SYSTEMTIME& st, std::time_t& t)
{
    FILETIME ft{};
    // Invalid fields fail here, and t stays unchanged.
    if (!SystemTimeToFileTime(&st, &ft)) {
        return false;
    }
    t = fileTimeToTimeT(ft);
    return true;
}

FILETIME timePointToFileTime(std::chrono::system_clock::time_point tp)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    // floorDiv keeps sub-tick times before 1970 on the earlier tick; for example, -50 ns gives one
    // tick before the epoch.
    const std::int64_t ticks = floorDiv(ns, 100) + static_cast<std::int64_t>(FILETIME_UNIX_EPOCH_TICKS);
    return fileTimeFromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

std::chrono::system_clock::time_point fileTimeToTimePoint(const FILETIME& ft)
{
    auto ticks =
        static_cast<std::int64_t>(fileTimeTicks(ft) & kMaxTicks) - static_cast<std::int64_t>(FILETIME_UNIX_EPOCH_TICKS);
    // The clock counts nanoseconds in 64 bits (about 292 years either side of 1970): clamp to that.
    constexpr std::int64_t kLimit = INT64_MAX / 100;
    ticks = ticks > kLimit ? kLimit : ticks;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks) * 100));
}

} // namespace platform
