/*
 * Tests the Windows time calls built on the C library: SYSTEMTIME fields and FILETIME counts of
 * 100-nanosecond ticks since 1601 are converted both ways, bad dates are refused without touching
 * the output, and results are checked against time_t, std::chrono and the zone set in TZ. Each
 * case runs a conversion and its inverse, so an error in either direction shows as a mismatch.
 */
#include "platform/SystemTime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace platform;

struct TimeCase
{
    SYSTEMTIME st;
    std::uint64_t ticks;
    std::uint16_t dayOfWeek;
};

TEST(SystemTime, ConversionsBothWays)
{
    // Fields follow SYSTEMTIME order (year, month, day of week, day, hour, minute, second,
    // millisecond); the input day of week is left 0, and the expected one, counted from Sunday as
    // 0, is checked on the way back.
    const TimeCase cases[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, 0, 1},                           // FILETIME origin, a Monday
        {{1970, 1, 0, 1, 0, 0, 0, 0}, FILETIME_UNIX_EPOCH_TICKS, 4},   // Thursday
        {{2000, 2, 0, 29, 12, 30, 15, 250}, 125963010152500000ull, 2}, // 400-year leap day
        {{2024, 2, 0, 29, 23, 59, 59, 999}, 133537247999990000ull, 4},
        {{2026, 12, 0, 31, 0, 0, 0, 0}, 134431488000000000ull, 4},
        {{30827, 12, 0, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ull, 5}, // the last valid moment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.st.wYear);
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ(fileTimeTicks(ft), c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
}

TEST(SystemTime, InvalidDatesAreRefused)
{
    // Each entry breaks one rule: before 1601, after 30827, February 29 outside a leap year (1900
    // is a century not divisible by 400), or a month, day or time field out of range.
    const SYSTEMTIME invalid[] = {
        {1600, 12, 0, 31, 23, 59, 59, 999},
        {30828, 1, 0, 1, 0, 0, 0, 0},
        {2023, 2, 0, 29, 0, 0, 0, 0},
        {1900, 2, 0, 29, 0, 0, 0, 0},
        {2024, 13, 0, 1, 0, 0, 0, 0},
        {2024, 0, 0, 1, 0, 0, 0, 0},
        {2024, 4, 0, 31, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0},
        {2024, 1, 0, 1, 0, 60, 0, 0},
        {2024, 1, 0, 1, 0, 0, 60, 0},
        {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& st : invalid) {
        SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                        << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
        // Nonzero sentinel words show whether a refused conversion wrote into the output.
        FILETIME ft{0x1234, 0x5678};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
        EXPECT_EQ(ft.dwLowDateTime, 0x1234u); // output untouched
    }
    // Ticks with the top bit set lie beyond the last valid moment tested above.
    FILETIME tooLarge = fileTimeFromTicks(0x8000000000000000ull);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
    // The day of the week given is ignored.
    SYSTEMTIME withWrongDay{2024, 2, 6, 29, 0, 0, 0, 0};
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&withWrongDay, &ft));
}

TEST(SystemTime, UnixAndChronoConversions)
{
    EXPECT_EQ(fileTimeTicks(timeTToFileTime(0)), FILETIME_UNIX_EPOCH_TICKS);
    // 15,000,000 ticks are 1.5 s after the Unix epoch, which truncates to 1 s.
    EXPECT_EQ(fileTimeToTimeT(fileTimeFromTicks(FILETIME_UNIX_EPOCH_TICKS + 15'000'000)), 1);
    // Before 1970 the sub-second part rounds to the earlier second.
    EXPECT_EQ(fileTimeToTimeT(fileTimeFromTicks(FILETIME_UNIX_EPOCH_TICKS - 5'000'000)), -1);
    SYSTEMTIME st{};
    ASSERT_TRUE(timeTToSystemTime(951827415, st)); // 2000-02-29 12:30:15 UTC
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wHour, 12);
    std::time_t t = 0;
    ASSERT_TRUE(systemTimeToTimeT(st, t));
    EXPECT_EQ(t, 951827415);
    // This is one second before the FILETIME origin, so no SYSTEMTIME can hold it.
    EXPECT_FALSE(timeTToSystemTime(-11644473601LL, st));

    // A microsecond is 10 ticks, so 1,700,000,000,123,456 µs becomes 17,000,000,001,234,560 ticks,
    // and the exact multiple lets the way back return the same time point.
    const auto tp = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456LL));
    const FILETIME ft = timePointToFileTime(tp);
    EXPECT_EQ(fileTimeTicks(ft), FILETIME_UNIX_EPOCH_TICKS + 17'000'000'001'234'560ull);
    EXPECT_EQ(fileTimeToTimePoint(ft), tp);

    // b has only the high 32-bit word set and a only the low one, so comparing the low words first
    // would order them wrongly.
    FILETIME a = fileTimeFromTicks(1);
    FILETIME b = fileTimeFromTicks(0x100000000ull);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(SystemTime, LocalTimeFollowsTheZoneOfTheDate)
{
    // setenv may invalidate getenv's pointer, so the value is copied first and the pointer only
    // tells an unset TZ from a set one.
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved != nullptr ? saved : "";
    ::setenv("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4", 1);
    ::tzset();
    // Under the rule set above, 10:00 UTC is 12:00 in January and 13:00 in July, and 23:00 UTC on
    // December 31 crosses into the next day; converting back must restore both hour and day.
    const std::pair<SYSTEMTIME, int> cases[] = {
        {{2024, 1, 0, 15, 10, 0, 0, 0}, 12}, // winter: +2
        {{2024, 7, 0, 15, 10, 0, 0, 0}, 13}, // summer: +3
        {{2024, 12, 0, 31, 23, 0, 0, 0}, 1}, // into the next day
    };
    for (const auto& [utc, localHour] : cases) {
        SYSTEMTIME local{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
        EXPECT_EQ(local.wHour, localHour);
        SYSTEMTIME back{};
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
        EXPECT_EQ(back.wHour, utc.wHour);
        EXPECT_EQ(back.wDay, utc.wDay);
    }
    if (saved != nullptr) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

} // namespace
