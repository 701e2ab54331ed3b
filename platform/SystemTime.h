#pragma once

// SYSTEMTIME and FILETIME with the Win32 layouts and rules. A FILETIME counts 100-nanosecond ticks
// since 1601-01-01 00:00 UTC. SYSTEMTIME is valid for years 1601 to 30827, months 1 to 12, days within
// the month (leap years by the Gregorian rule), hours < 24, minutes < 60, seconds < 60 and
// milliseconds < 1000; wDayOfWeek (0 = Sunday) is ignored on input and filled on output.

#include "platform/Export.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace platform {

struct SYSTEMTIME
{
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};

static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(offsetof(SYSTEMTIME, wDay) == 6);
static_assert(offsetof(SYSTEMTIME, wMilliseconds) == 14);

struct FILETIME
{
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};

static_assert(sizeof(FILETIME) == 8);
static_assert(offsetof(FILETIME, dwHighDateTime) == 4);

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t FILETIME_UNIX_EPOCH_TICKS = 116444736000000000ull;
inline constexpr std::uint64_t FILETIME_TICKS_PER_SECOND = 10000000ull;

inline std::uint64_t fileTimeTicks(const FILETIME& ft)
{
    return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

inline FILETIME fileTimeFromTicks(std::uint64_t ticks)
{
    return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// The Win32 conversions. False on an invalid input (the output is then left unchanged).
// FileTimeToSystemTime refuses values of 0x8000000000000000 ticks and more, as Win32 does.
PLATFORM_API bool SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
PLATFORM_API bool FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
// Between UTC and the local time zone of the process (TZ rules of the date itself, summer time included).
PLATFORM_API bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
PLATFORM_API bool LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
PLATFORM_API bool SystemTimeToTzSpecificLocalTime(const void* timeZone, const SYSTEMTIME* utc, SYSTEMTIME* local);
PLATFORM_API bool TzSpecificLocalTimeToSystemTime(const void* timeZone, const SYSTEMTIME* local, SYSTEMTIME* utc);
// Current time: UTC, local, and UTC as FILETIME.
PLATFORM_API void GetSystemTime(SYSTEMTIME* st);
PLATFORM_API void GetLocalTime(SYSTEMTIME* st);
PLATFORM_API void GetSystemTimeAsFileTime(FILETIME* ft);
// -1, 0 or 1.
PLATFORM_API long CompareFileTime(const FILETIME* a, const FILETIME* b);

// Whether the fields form a valid date and time by the rules above.
PLATFORM_API bool isValidSystemTime(const SYSTEMTIME& st);
PLATFORM_API bool isLeapYear(int year);
PLATFORM_API int daysInMonth(int year, int month);

// Unix time conversions (whole seconds; sub-second ticks are dropped towards the earlier second).
PLATFORM_API FILETIME timeTToFileTime(std::time_t t);
PLATFORM_API std::time_t fileTimeToTimeT(const FILETIME& ft);
// False when the date is outside the SYSTEMTIME range or invalid.
PLATFORM_API bool timeTToSystemTime(std::time_t t, SYSTEMTIME& st);
PLATFORM_API bool systemTimeToTimeT(const SYSTEMTIME& st, std::time_t& t);

// std::chrono conversions (100-ns precision).
PLATFORM_API FILETIME timePointToFileTime(std::chrono::system_clock::time_point tp);
PLATFORM_API std::chrono::system_clock::time_point fileTimeToTimePoint(const FILETIME& ft);

} // namespace platform
